"""What the measuring tools share: the modules a command line names, and a
table of figures written into a page between its markers."""
import glob
import os
import subprocess


def modules_in(paths):
    """The files named, and the Impulse Tracker modules (*.it) of the folders named, in order."""
    found = []
    for path in paths:
        found += sorted(glob.glob(os.path.join(path, "*.it"))) if os.path.isdir(path) else [path]
    return found


def write_between_markers(page, begin_marker, end_marker, text):
    """Replaces what stands between the page's two markers by `text`, on lines of its own."""
    with open(page) as f:
        old = f.read()
    begin, end = old.index(begin_marker) + len(begin_marker), old.index(end_marker)
    with open(page, "w") as f:
        f.write(old[:begin] + "\n" + text.rstrip("\n") + "\n" + old[end:])


def command_line(argv):
    """<build folder> <kelvano.ini> <module or folder>... [--write-doc <page>]: the build folder, the
    configuration's text, the modules and the page (None where not asked)."""
    page = None
    if "--write-doc" in argv:
        page = argv[argv.index("--write-doc") + 1]
        argv = argv[:argv.index("--write-doc")]
    with open(argv[2]) as f:
        plain = f.read()
    return os.path.abspath(argv[1]), plain, modules_in(argv[3:]), page


def convert_song(kelvano, scratch, config):
    """kelvano run in `scratch` on its song.it with `config` as kelvano.ini; the path of the song.mid made."""
    with open(os.path.join(scratch, "kelvano.ini"), "w") as f:
        f.write(config)
    subprocess.run([kelvano, "song.it", "song.mid"], cwd=scratch, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return os.path.join(scratch, "song.mid")


def as_tracks(config):
    """The configuration with the last "; format=1" comment (the printed [midi] section's) taken in."""
    at = config.rindex("\n; format=1\n")
    return config[:at] + "\nformat=1\n" + config[at + len("\n; format=1\n"):]


def publish(text, page, begin_marker, end_marker):
    """Prints the table of figures, and writes it into the page where one is named."""
    print(text.rstrip("\n"))
    if page:
        write_between_markers(page, begin_marker, end_marker, text)
