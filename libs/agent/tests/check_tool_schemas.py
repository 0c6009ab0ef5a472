"""Checks the assistant's tool catalogue with a JSON Schema validator.

Usage: check_tool_schemas.py <program that prints the catalogue> <calls.json>

Every input schema must be a valid 2020-12 schema; every example call must
validate against its tool's schema exactly when it is marked valid; and every
tool needs one valid call that sets each of its properties.
"""
import json
import subprocess
import sys

from jsonschema import Draft202012Validator


def main():
    catalogue = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout)
    with open(sys.argv[2], encoding="utf-8") as f:
        calls = json.load(f)

    faults = []
    schemas = {}
    for tool in catalogue:
        schema = tool["input_schema"]
        try:
            Draft202012Validator.check_schema(schema)
        except Exception as e:  # the validator's SchemaError, with its path
            faults.append(f"{tool['name']}: not a valid schema: {e}")
        schemas[tool["name"]] = schema

    full = set()
    for n, call in enumerate(calls):
        name = call["tool"]
        if name not in schemas:
            faults.append(f"call {n}: no tool {name}")
            continue
        errors = list(Draft202012Validator(schemas[name]).iter_errors(call["input"]))
        if call["valid"] and errors:
            faults.append(f"call {n} ({name}, {call['why']}) should pass: {errors[0].message}")
        if not call["valid"] and not errors:
            faults.append(f"call {n} ({name}, {call['why']}) should fail")
        if call["valid"] and set(call["input"]) == set(schemas[name]["properties"]):
            full.add(name)

    for name in schemas:
        if name not in full:
            faults.append(f"{name}: no valid call sets every property")

    for fault in faults:
        print(fault)
    print(f"{len(catalogue)} schemas, {len(calls)} calls, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
