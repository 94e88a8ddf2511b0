"""python3 -m kelvano convert SRC... --out DIR: a folder of modules into MIDI files."""
import argparse
import os
import sys

from . import __version__
from . import batch


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m kelvano", description=__doc__)
    parser.add_argument("--version", action="version", version="kelvano " + __version__)
    commands = parser.add_subparsers(dest="command", required=True)
    convert = commands.add_parser("convert", help="convert modules and folders of them into an output folder")
    convert.add_argument("sources", nargs="+", metavar="SRC", help="a module, or a folder searched whole")
    convert.add_argument("--out", required=True, metavar="DIR", help="the folder the MIDI files go to")
    convert.add_argument("--config", metavar="FILE", help="a kelvano.ini (default: a [channels] section alone)")
    convert.add_argument("--suggest", action="store_true",
                         help="convert each module with the sections kelvano-instruments prints for it")
    convert.add_argument("--jobs", type=int, default=os.cpu_count() or 1, metavar="N",
                         help="processes at once (default: every core)")
    convert.add_argument("--force", action="store_true", help="replace MIDI files that are there already")
    convert.add_argument("--report", metavar="FILE", help="a report per module, .json or .csv")
    args = parser.parse_args(argv)
    config = "[channels]\n"
    if args.config:
        with open(args.config, encoding="latin-1") as f:
            config = f.read()
    if args.report and not args.report.endswith((".json", ".csv")):
        parser.error("--report names a .json or a .csv file")
    return batch.run(args.sources, args.out, config, args.suggest, args.jobs, args.force, args.report)


if __name__ == "__main__":
    sys.exit(main())
