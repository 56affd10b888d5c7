"""Checks lower-casing against Python's own str.lower(): the arguments come
in pairs, an input text and the lower case the program made of it. Prints
each mismatch; exit 1 on any."""
import sys


def main(args):
    bad = 0
    for text, ours in zip(args[0::2], args[1::2]):
        if text.lower() != ours:
            print(f"{text!r}: python {text.lower()!r}, ours {ours!r}")
            bad += 1
    return 1 if bad or len(args) % 2 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
