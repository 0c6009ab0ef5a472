// The English phonemizer on a 10,000-word text over a 100,000-entry lexicon,
// against a baseline that splits the same text at spaces and does one hash
// lookup per word; and the lexicon's build from dictionary texts of two
// sizes, which should grow linearly. Lexicon and text are synthetic, made
// from a fixed seed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cw/speech/g2p/lexicon.hpp"
#include "cw/speech/g2p/phonemizer.hpp"
#include "ratio_reporter.hpp"

namespace {

using cw::speech::Lexicon;

struct Corpus {
  std::vector<std::pair<std::string, std::string>> entries;  // written form, phonemes
  std::string text;
};

std::string random_text(std::mt19937& random, std::string_view alphabet, std::size_t min, std::size_t max) {
  std::uniform_int_distribution<std::size_t> length(min, max);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (std::size_t n = length(random); n > 0; --n) out += alphabet[pick(random)];
  return out;
}

// Phonemes drawn from ASCII and two-byte symbols, stress marks among them.
std::string random_phonemes(std::mt19937& random) {
  static const std::vector<std::string> symbols = {"a", "i", "u", "b", "d", "f", "k", "l", "m",
                                                   "n", "p", "s", "t", "w", "z", "ə", "ɪ", "ɛ",
                                                   "æ", "ʃ", "ɹ", "ˈ", "ˌ", "ŋ", "ð"};
  std::uniform_int_distribution<std::size_t> pick(0, symbols.size() - 1);
  std::uniform_int_distribution<std::size_t> length(3, 9);
  std::string out;
  for (std::size_t n = length(random); n > 0; --n) out += symbols[pick(random)];
  return out;
}

Corpus make_corpus(std::size_t entries, std::size_t words) {
  std::mt19937 random(2026);
  Corpus corpus;
  std::vector<std::string> forms = {"the", "a", "to", "and", "of"};
  for (const auto& f : forms) corpus.entries.emplace_back(f, random_phonemes(random));
  while (corpus.entries.size() < entries) {
    std::string form = random_text(random, "abcdefghijklmnopqrstuvwxyz", 3, 10);
    corpus.entries.emplace_back(form, random_phonemes(random));
    forms.push_back(std::move(form));
  }
  // Sentences of 5 to 20 words: a capital first, a comma now and then, the
  // short function words often, a full stop at the end.
  std::uniform_int_distribution<std::size_t> any_form(0, forms.size() - 1);
  std::uniform_int_distribution<std::size_t> function_word(0, 4);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> sentence_length(5, 20);
  std::size_t written = 0;
  while (written < words) {
    const int length = sentence_length(random);
    for (int i = 0; i < length && written < words; ++i, ++written) {
      std::string word = percent(random) < 30 ? forms[function_word(random)] : forms[any_form(random)];
      if (i == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      if (!corpus.text.empty()) corpus.text += ' ';
      corpus.text += word;
      if (i + 1 < length && percent(random) < 8) corpus.text += ',';
    }
    corpus.text += '.';
  }
  return corpus;
}

const Corpus& corpus() {
  static const Corpus c = make_corpus(100'000, 10'000);
  return c;
}

const Lexicon& lexicon() {
  static const Lexicon l = [] {
    Lexicon out;
    for (const auto& [form, phonemes] : corpus().entries) out.set(form, phonemes);
    return out;
  }();
  return l;
}

void BM_Phonemize(benchmark::State& state) {
  const Lexicon& l = lexicon();
  for (auto _ : state) {
    auto out = cw::speech::phonemize(l, corpus().text);
    benchmark::DoNotOptimize(out);
  }
  // Outside the timing: how many table lookups one text takes.
  Lexicon counted = l;
  std::atomic<std::uint64_t> lookups{0};
  counted.count_lookups(&lookups);
  const auto out = cw::speech::phonemize(counted, corpus().text);
  state.counters["lookups"] = static_cast<double>(lookups.load());
  state.counters["spans"] = static_cast<double>(out.words.size());
}

// The least any phonemizer does: cut at spaces, look each piece up once and
// join what it finds.
void BM_SplitAndLookUp(benchmark::State& state) {
  const Lexicon& l = lexicon();
  for (auto _ : state) {
    std::string phonemes;
    std::string_view rest = corpus().text;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      const std::string_view word = rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      if (const auto found = l.find(word)) {
        if (!phonemes.empty()) phonemes += ' ';
        phonemes += *found;
      }
    }
    benchmark::DoNotOptimize(phonemes);
  }
}

std::string dictionary_text(std::size_t entries) {
  std::string text = "{";
  std::size_t i = 0;
  for (const auto& [form, phonemes] : corpus().entries) {
    if (i == entries) break;
    if (i++) text += ",\n";
    // Every fourth entry in the object form the dictionaries use for words
    // read more than one way.
    if (i % 4 == 0) {
      text += "\"" + form + "\": {\"DEFAULT\": \"" + phonemes + "\", \"VERB\": \"" + phonemes + "\"}";
    } else {
      text += "\"" + form + "\": \"" + phonemes + "\"";
    }
  }
  return text + "}";
}

void BM_BuildLexicon(benchmark::State& state) {
  const std::string gold = dictionary_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto built = cw::speech::build_lexicon(gold, "{}");
    if (!built) state.SkipWithError(built.error().with_causes().c_str());
    benchmark::DoNotOptimize(built);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gold.size()));
}

BENCHMARK(BM_Phonemize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndLookUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLexicon)->Arg(25'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({
      {"phonemize / split and look up (at most 4)", "BM_Phonemize", "BM_SplitAndLookUp"},
      {"build 100,000 entries / 25,000 (linear: about 4)", "BM_BuildLexicon/100000", "BM_BuildLexicon/25000"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
