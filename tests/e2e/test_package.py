# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package: built with cpack from the build tree that made
TALLOWICK_BIN, unpacked with dpkg -x into a throwaway folder, and run from
there through its launcher as a user would start it from the menu."""
import glob
import gzip
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402

APP_ID = "io.github.merrowfen.Tallowick"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
# What the program loads at run time besides the libraries it links: platform and media plug-ins, fonts.
RUNTIME_PACKAGES = ["libqt6widgets6", "libqt6dbus6", "libqt6gui6", "libqt6core6", "qt6-qpa-plugins", "qt6-wayland",
                    "libgstreamer1.0-0", "libgstreamer-plugins-base1.0-0", "gstreamer1.0-plugins-base",
                    "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-pulseaudio",
                    "fonts-liberation2", "libxcb1"]
DOC = os.path.join("usr", "share", "doc", "tallowick")
MAN_PAGE = os.path.join("usr", "share", "man", "man1", "tallowick.1.gz")
COMMON_GPL3 = "/usr/share/common-licenses/GPL-3"


def depends_names(field):
    """Package names of a Depends field, without versions or alternatives' bars."""
    names = set()
    for clause in field.split(","):
        for alternative in clause.split("|"):
            name = alternative.strip().split(" ")[0].split("(")[0]
            if name:
                names.add(name)
    return names


def deb822_paragraphs(text):
    """The paragraphs of a Debian control-style file as dicts; a continuation line joins its field after a newline."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = os.path.dirname(os.path.dirname(e2e.binary()))
        config = os.path.join(build, "CPackConfig.cmake")
        if not os.path.exists(config):
            raise e2e.E2EError(f"no {config}: the build tree was configured without packaging/")
        cls.work = tempfile.mkdtemp(prefix="tallowick-package-")
        out = os.path.join(cls.work, "out")
        e2e.run(["cpack", "-G", "DEB", "--config", config, "-B", out], timeout=280, cwd=build)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            raise e2e.E2EError(f"cpack made {debs}")
        cls.deb = debs[0]
        # realpath: the program names its files by its canonical folder.
        cls.root = os.path.realpath(os.path.join(cls.work, "root"))
        e2e.run(["dpkg", "-x", cls.deb, cls.root], timeout=60)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return e2e.run(["dpkg-deb", "-f", self.deb, name], timeout=30).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "tallowick")
        self.assertEqual(self.field("Section"), "sound")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
        self.assertTrue(self.field("Description").startswith("small desktop player for WAV files\n"))
        depends = depends_names(self.field("Depends"))
        for package in RUNTIME_PACKAGES:
            with self.subTest(package=package):
                self.assertIn(package, depends)

    def test_installed_files_and_their_validation(self):
        share = os.path.join(self.usr, "share")
        desktop = os.path.join(share, "applications", APP_ID + ".desktop")
        metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
        expected = [os.path.join(self.usr, "bin", "tallowick"), desktop, metainfo,
                    os.path.join(share, "icons", "hicolor", "scalable", "apps", "tallowick.svg")]
        expected += [os.path.join(share, "icons", "hicolor", f"{n}x{n}", "apps", "tallowick.png") for n in ICON_SIZES]
        for path in expected:
            with self.subTest(path=os.path.relpath(path, self.root)):
                self.assertTrue(os.path.isfile(path))
        self.assertTrue(os.access(os.path.join(self.usr, "bin", "tallowick"), os.X_OK))

        e2e.run(["desktop-file-validate", desktop], timeout=30)
        e2e.run(["appstreamcli", "validate", "--no-net", metainfo], timeout=60)
        # The entry starts the launcher and names the installed icon, and the metadata names the entry.
        with open(desktop, encoding="utf-8") as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entry["Exec"].split()[0], "tallowick")
        self.assertEqual(entry["Icon"], "tallowick")
        with open(metainfo, encoding="utf-8") as f:
            self.assertIn('<launchable type="desktop-id">io.github.merrowfen.Tallowick.desktop</launchable>', f.read())

    def test_lintian_finds_no_error_or_warning(self):
        res = e2e.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", self.deb],
                      timeout=240, check=False)
        complaints = [line for line in res.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual((res.returncode, complaints), (0, []), f"lintian said:\n{res.stdout}{res.stderr}")

    def test_gzipped_documents_are_reproducible_and_maximally_compressed(self):
        for path in (os.path.join(DOC, "changelog.gz"), MAN_PAGE):
            with self.subTest(path=path):
                with open(os.path.join(self.root, path), "rb") as f:
                    head = f.read(10)
                self.assertEqual(head[:3], b"\x1f\x8b\x08")
                # gzip -n: no original name (flag bit 3) and no time stamp, so rebuilds give the same bytes.
                self.assertEqual((head[3] & 0x08, head[4:8]), (0, b"\0\0\0\0"))
                self.assertEqual(head[8], 2, "not compressed with -9")

    def test_copyright_is_machine_readable_gpl3_or_later(self):
        with open(os.path.join(self.root, DOC, "copyright"), encoding="utf-8") as f:
            header, *paragraphs = deb822_paragraphs(f.read())
        self.assertEqual(header.get("Format"), "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header.get("Upstream-Name"), "Tallowick")
        every_file = [p for p in paragraphs if p.get("Files") == "*"]
        self.assertEqual(len(every_file), 1, paragraphs)
        self.assertRegex(every_file[0].get("Copyright", ""), r"^\d{4}(-\d{4})? Merrowfen$")
        license_name, _, notice = every_file[0].get("License", "").partition("\n")
        self.assertEqual(license_name, "GPL-3+")
        self.assertIn("either version 3 of the License, or\n(at your option) any later version.", notice)
        self.assertIn(f'"{COMMON_GPL3}"', notice)
        # The text the notice points to is the one the sources carry.
        with open(os.path.join(e2e.source_dir(), "LICENSE"), encoding="utf-8") as ours, \
                open(COMMON_GPL3, encoding="utf-8") as debians:
            self.assertEqual(ours.read(), debians.read())

    def test_changelog_entry_matches_the_package(self):
        plain = os.path.join(self.work, "changelog")
        with gzip.open(os.path.join(self.root, DOC, "changelog.gz")) as src, open(plain, "wb") as dst:
            dst.write(src.read())
        for name, expected in (("Source", self.field("Package")), ("Version", self.field("Version")),
                               ("Maintainer", self.field("Maintainer"))):
            with self.subTest(field=name):
                got = e2e.run(["dpkg-parsechangelog", "-l", plain, "-S", name], timeout=30).stdout.strip()
                self.assertEqual(got, expected)

    def test_manual_page_renders_cleanly_and_names_installed_files(self):
        page = os.path.join(self.root, MAN_PAGE)
        env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80", MANPAGER="cat")
        # The same rendering lintian checks: anything on stderr is a roff or macro warning.
        res = e2e.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page], timeout=60, env=env)
        self.assertEqual(res.stderr, "")
        whatis = e2e.run(["lexgrog", page], timeout=30).stdout
        self.assertIn('"tallowick - ', whatis)

        text = e2e.run(["man", "-l", page], timeout=60, env=env).stdout
        headings = [line for line in text.splitlines() if re.match(r"^[A-Z][A-Z ]+$", line)]
        self.assertEqual(headings, ["NAME", "SYNOPSIS", "DESCRIPTION", "HOT KEYS", "FILES", "ENVIRONMENT",
                                    "SEE ALSO", "AUTHOR", "COPYRIGHT"])
        self.assertIn(f"Tallowick {self.field('Version')}", text)
        # Filled and justified text breaks and widens the gaps between words.
        flat = " ".join(text.split())
        for needle in ["Ctrl+Shift+X", "Ctrl+Shift+V", "Ctrl+Shift+C", "Ctrl+Shift+Z", "Ctrl+Shift+B",
                       "~/.config/Merrowfen/Tallowick.conf", "$XDG_CONFIG_HOME/Merrowfen/Tallowick.conf",
                       "Option1", "Option2", "Volume Level", "LastFolder", "Snapshot", "GNU General Public License"]:
            with self.subTest(needle=needle):
                self.assertIn(needle, flat)
        # Every folder and file of the program that the page names is where the package put it.
        named = {m.rstrip(".,;") for m in re.findall(r"/usr/lib/\S+", text)}
        private = os.path.join("/usr", "lib", "tallowick")
        self.assertTrue({private + "/Samples/", private + "/x/o.cjs", private + "/HAND-M.CUR",
                         private + "/drag.ico"} <= named, named)
        for path in sorted(named):
            with self.subTest(path=path):
                self.assertTrue(os.path.exists(os.path.join(self.root, path.lstrip("/"))))

    def test_the_unpacked_launcher_starts_the_program_with_its_samples(self):
        private = os.path.join(self.usr, "lib", "tallowick")
        launcher = os.path.join(self.usr, "bin", "tallowick")
        with e2e.Tallowick(bin_path=launcher) as app:
            app.wait_window()
            # The launcher replaced itself with the program in the private folder.
            self.assertEqual(os.path.realpath(f"/proc/{app.pid}/exe"), os.path.join(private, "tallowick"))
            acc = app.accessible()
            e2e.press(e2e.find(acc, "Load Sample/Example Files", role="push button"))
            box = e2e.wait_dialog(acc)
            e2e.press(e2e.find(box, "No", role="push button"))
            # The box carries the main window's title: it must be gone before the close below picks a window.
            e2e.wait_until(lambda: not [c for c in e2e.children(acc) if e2e.role_name(c) in ("alert", "dialog")],
                           10, "the question to close")
            table = e2e.find(acc, role="tree")
            rows = e2e.wait_until(lambda: e2e.table_rows(table), 10, "the sample entries")
            samples = sorted(os.listdir(os.path.join(private, "Samples")))
            self.assertEqual(sorted(rows), [os.path.join(private, "Samples", name) for name in samples])
            self.assertEqual(len(samples), 5)
            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
