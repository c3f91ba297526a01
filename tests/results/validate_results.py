#!/usr/bin/env python3
"""Checks results files (JSON Lines) against the results schema.

    validate_results.py SCHEMA FILE...

Prints one line per run that breaks the schema (file, line, where, why) and exits 1 then;
exits 0 when every line of every file is a valid run.
"""
import json
import sys

import jsonschema


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    validator = cls(schema)
    bad = 0
    runs = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if not line.strip():
                    continue
                runs += 1
                try:
                    run = json.loads(line)
                except json.JSONDecodeError as e:
                    print(f"{path}:{number}: not JSON: {e}")
                    bad += 1
                    continue
                for error in validator.iter_errors(run):
                    where = "/".join(str(p) for p in error.absolute_path) or "(run)"
                    print(f"{path}:{number}: {where}: {error.message}")
                    bad += 1
    if bad == 0:
        print(f"{runs} runs valid")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
