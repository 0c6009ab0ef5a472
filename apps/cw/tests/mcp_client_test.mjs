// `cw mcp` under the official MCP TypeScript SDK's client, as a coding agent
// runs it: over stdio, in a home of its own, on the test display.
//
//   node mcp_client_test.mjs <cw> <sdk folder>
//
// The SDK folder is the one scripts/setup installs (the pinned SDK in its
// node_modules). Exits 0 when every check holds.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [cw, sdkFolder] = process.argv.slice(2);
const require = createRequire(join(sdkFolder, "package.json"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { CallToolResultSchema, LATEST_PROTOCOL_VERSION } = require("@modelcontextprotocol/sdk/types.js");

const home = mkdtempSync(join(tmpdir(), "cw-mcp-"));
const projects = join(home, "Clipwright Projects");
const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"),
  XDG_CONFIG_HOME: join(home, "config"),
};
delete env.CW_EXPORT_OUT;

const transport = new StdioClientTransport({ command: cw, args: ["mcp"], env, stderr: "pipe" });
let serverLog = "";
transport.stderr.on("data", (chunk) => (serverLog += chunk));
const client = new Client({ name: "clipwright-test", version: "1.0.0" });

// Every line the server writes, as the client's transport reads it.
let serverOutput = "";
const text = (result) => result.content.filter((c) => c.type === "text").map((c) => c.text).join("\n");
const call = (name, args = {}, options) => client.callTool({ name, arguments: args }, undefined, options);
async function callOk(name, args) {
  const result = await call(name, args);
  assert.equal(result.isError, false, `${name}: ${text(result)}`);
  return JSON.parse(text(result));
}
async function callFails(name, args, pattern) {
  const result = await call(name, args);
  assert.equal(result.isError, true, `${name} should fail`);
  assert.match(text(result), pattern);
  return text(result);
}
async function stillAnswers() {
  assert.deepEqual(await client.ping(), {});
}
function projectFile(folder) {
  return JSON.parse(readFileSync(join(folder, "project.json"), "utf8"));
}
function ffprobe(file) {
  return JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-show_format", "-show_streams", "-of", "json", file], {
      encoding: "utf8",
    }),
  );
}

async function main() {
  await client.connect(transport);
  const child = transport._process;
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  child.stdout.on("data", (chunk) => (serverOutput += chunk));

  // The handshake: the newest revision the SDK asks for, the tools capability.
  assert.equal(client.getServerVersion().name, "clipwright");
  assert.match(client.getServerVersion().version, /^\d+\.\d+\.\d+$/);
  assert.ok(client.getServerCapabilities().tools);
  assert.equal(transport._protocolVersion ?? LATEST_PROTOCOL_VERSION, LATEST_PROTOCOL_VERSION);

  // Every catalogue tool and the server's own, each with its schema.
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ["get_project", "add_zoom", "add_chapter", "cut", "undo_answers", "list_projects",
                      "new_project", "open_project", "record_screen", "stop_recording", "export_video"])
    assert.ok(names.includes(name), name);
  assert.equal(tools.length, 49 + 6);
  for (const t of tools) {
    assert.equal(t.inputSchema.type, "object", t.name);
    assert.ok(t.description.length > 0, t.name);
  }

  // A template project, edited and read back.
  const made = await callOk("new_project", { template: "how-to-steps" });
  assert.ok(made.path.startsWith(projects), made.path);
  assert.equal(made.durationMs, 20000);
  // Title cards hold no screen to zoom into: the tool's own one-line refusal.
  await callFails("add_zoom", { start_ms: 1000, end_ms: 3000 }, /zoom/);
  await callOk("add_chapter", { title: "First steps chapter", start_ms: 4000 });
  const state = await callOk("get_project", {});
  assert.equal(state.durationMs, 20000);
  const chapters = await callOk("get_chapters", { project: made.path });
  assert.ok(JSON.stringify(chapters).includes("First steps chapter"), JSON.stringify(chapters));
  assert.ok(JSON.stringify(projectFile(made.path)).includes("First steps chapter"));
  assert.ok(existsSync(join(made.path, "project.json.bak")), "saved with the store's save");
  // One undo step takes the chapter back, and it is saved too.
  await callOk("undo_answers", {});
  assert.ok(!JSON.stringify(projectFile(made.path)).includes("First steps chapter"));
  await callOk("add_chapter", { title: "First steps chapter", start_ms: 4000 });

  // Another program's save is read again, and the undo steps that would
  // take it back go.
  const outside = projectFile(made.path);
  outside.json.name = "Renamed outside";
  writeFileSync(join(made.path, "project.json"), JSON.stringify(outside));
  assert.equal((await callOk("get_project", {})).name, "Renamed outside");
  await callFails("undo_answers", {}, /nothing/);

  // A short MP4 through the export job, with progress notifications.
  const progress = [];
  const out = join(home, "exports", "steps.mp4");
  const exported = await call(
    "export_video",
    { path: out, height: 180, frame_rate: 4 },
    { onprogress: (p) => progress.push(p), timeout: 120000 },
  );
  assert.equal(exported.isError, false, text(exported));
  assert.equal(JSON.parse(text(exported)).path, out);
  assert.ok(progress.length > 0, "progress notifications");
  assert.equal(progress.at(-1).progress, progress.at(-1).total);
  const probe = ffprobe(out);
  const video = probe.streams.find((s) => s.codec_type === "video");
  assert.equal(video.codec_name, "h264");
  assert.equal(video.height, 180);
  assert.ok(Math.abs(Number(probe.format.duration) - 20) < 0.6, probe.format.duration);
  assert.ok(existsSync(join(home, "exports", "steps.chapters.txt")));

  // A long call cancelled by the client: the job stops, leaves no file,
  // and the server answers the next call.
  const cancelled = join(home, "exports", "cancelled.mp4");
  const abort = new AbortController();
  const long = call("export_video", { path: cancelled, height: 360, frame_rate: 30 }, {
    signal: abort.signal,
    onprogress: () => abort.abort("enough"),
    timeout: 120000,
  });
  await assert.rejects(long);
  await stillAnswers();
  await callOk("get_project", {});
  assert.ok(!existsSync(cancelled));

  // A video file made a project; files that are no video are refused by
  // their name and by what they hold.
  const clip = join(home, "clip.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1.5",
                          "-f", "lavfi", "-i", "sine=duration=1.5", "-shortest", "-pix_fmt", "yuv420p", clip]);
  const imported = await callOk("new_project", { video: clip });
  assert.ok(imported.path.startsWith(projects) && imported.name === "clip", JSON.stringify(imported));
  assert.ok(Math.abs(imported.durationMs - 1500) < 100, String(imported.durationMs));
  writeFileSync(join(home, "fake.mp4"), "not a video at all");
  await callFails("new_project", { video: join(home, "fake.mp4") }, /"fake.mp4" is not a video the program can play/);
  writeFileSync(join(home, "notes.txt"), "hello");
  await callFails("new_project", { video: join(home, "notes.txt") }, /is not a video file/);
  await callFails("new_project", { video: join(home, "missing.mp4") }, /is not a video file/);

  // Two seconds of the test display, made into a project and zoomed into.
  const started = await callOk("record_screen", {
    area: { x: 100, y: 80, width: 640, height: 360 },
    microphone: true,
    system_audio: true,
  });
  assert.equal(started.recording, true);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const recorded = await callOk("stop_recording", {});
  assert.ok(recorded.path.startsWith(projects) && recorded.path.endsWith(".clipwright"), recorded.path);
  assert.ok(recorded.durationMs > 1500 && recorded.durationMs < 5000, String(recorded.durationMs));
  const listed = await callOk("list_projects", {});
  assert.deepEqual(listed.projects.map((p) => p.path), [recorded.path, imported.path, made.path]);
  const recordedState = await callOk("get_project", {});
  assert.equal(recordedState.audio.recordedTracks.length, 2, JSON.stringify(recordedState.audio));
  const screen = ffprobe(join(recorded.path, "recording", "channel-1-display-0.m3u8"));
  assert.deepEqual([screen.streams[0].width, screen.streams[0].height], [640, 360]);
  await callOk("add_zoom", { start_ms: 200, end_ms: 1400, level: 2 });

  // Stills of the recording come back as image blocks.
  const frames = await call("view_frames", { at_ms: [300, 1200] });
  assert.equal(frames.isError, false, text(frames));
  const images = frames.content.filter((c) => c.type === "image");
  assert.equal(images.length, 2);
  for (const image of images) {
    assert.equal(image.mimeType, "image/jpeg");
    assert.deepEqual([...Buffer.from(image.data, "base64").subarray(0, 2)], [0xff, 0xd8]);
  }
  // An overlay file is checked to be the picture it is taken for.
  const picture = join(home, "card.png");
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", picture]);
  await callOk("add_overlay", { path: picture, start_ms: 100, duration_ms: 800 });
  writeFileSync(join(home, "fake.png"), "<html>not a picture</html>");
  await callFails("add_overlay", { path: join(home, "fake.png"), start_ms: 100, duration_ms: 800 }, /not an image or a video/);
  assert.equal(JSON.stringify(projectFile(recorded.path)).split("card").length > 1, true);
  const zooms = projectFile(recorded.path).json.scenes[0].zooms;
  assert.equal(zooms.length, 1, JSON.stringify(zooms));

  // The error paths: each a clear MCP error, the server answering after it.
  child.stdin.write("{this is not json\n");
  await stillAnswers();
  // Nothing but whole messages on the output, the parse error among them.
  const lines = serverOutput.split("\n").filter((l) => l.length > 0).map((l) => JSON.parse(l));
  assert.ok(lines.every((m) => m.jsonrpc === "2.0"));
  const parseError = lines.find((m) => m.error?.code === -32700);
  assert.ok(parseError, "a parse error for the malformed line");
  assert.equal(parseError.id, null);

  await assert.rejects(call("no_such_tool"), (e) => e.code === -32602 && /no_such_tool/.test(e.message));
  await stillAnswers();
  await assert.rejects(
    client.request({ method: "tools/call", params: { name: "get_project", arguments: [1] } }, CallToolResultSchema),
    (e) => e.code === -32602,
  );
  await assert.rejects(client.request({ method: "resources/list", params: {} }, CallToolResultSchema),
                       (e) => e.code === -32601);
  await callFails("add_chapter", { title: "Late", start_ms: "soon" }, /start_ms/);
  await stillAnswers();

  await callFails("get_project", { project: join(home, "nowhere.clipwright") }, /there is no project at/);
  mkdirSync(join(home, "plain folder"));
  await callFails("open_project", { project: join(home, "plain folder") }, /not a Clipwright project/);
  await stillAnswers();

  // Another writer holds the package's lock: the call is refused, and
  // goes through once the lock is free.
  const holder = spawn("flock", ["-o", join(made.path, ".cw-lock"), "sleep", "30"], { stdio: "ignore" });
  for (let i = 0; i < 100; ++i) {
    try {
      execFileSync("flock", ["-n", join(made.path, ".cw-lock"), "true"]);
    } catch {
      break;  // held
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await callFails("add_chapter", { project: made.path, title: "Busy", start_ms: 8000 }, /another program/);
  // Reading needs no write lock.
  assert.equal((await callOk("get_project", { project: made.path })).durationMs, 20000);
  assert.ok(!JSON.stringify(projectFile(made.path)).includes("Busy"));
  holder.kill();
  await new Promise((resolve) => holder.once("exit", resolve));
  await callOk("add_chapter", { project: made.path, title: "Free", start_ms: 8000 });
  assert.ok(JSON.stringify(projectFile(made.path)).includes("Free"));

  // The input closes: the server ends by itself, cleanly.
  await client.close();
  const end = await exited;
  assert.deepEqual(end, { code: 0, signal: null });
}

try {
  await main();
  rmSync(home, { recursive: true, force: true });
  console.log("ok");
} catch (e) {
  console.error(e);
  console.error("--- server log ---\n" + serverLog);
  process.exitCode = 1;
  await client.close().catch(() => {});
}
