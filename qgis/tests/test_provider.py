"""The trelk Processing provider in QGIS, headless: its algorithms run in qgis_process and give what the
command line gives (the graph, the candidates, the sensors), the command line's error messages, and a
cancelled optimiser keeps its best placement.

Run by qgis/tests/run.sh with Debian's /usr/bin/python3 (which has QGIS's qgis module), after
qgis/install.sh has installed the plugin into a scratch profile. TRELK_BUILD_DIR names the folder of the
trelk and trelk-graph commands to compare with.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from qgis.core import (
    QgsApplication,
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsPointXY,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProject,
)

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(CHECKOUT, "qgis"))
from trelk_processing.commands import raise_for_failure, run_command  # noqa: E402 - from the checkout

BUILD = os.environ.get("TRELK_BUILD_DIR", os.path.join(CHECKOUT, "build"))
EXAMPLE_DEM = os.path.join(CHECKOUT, "examples", "hills_dem.tif")
# Debian's qgis_process wrapper adds --noversioncheck, which QGIS 3.22's qgis_process.bin rejects.
QGIS_PROCESS = "qgis_process.bin"

# The west 300 m of the example site (UTM zone 32N), where no sensor may stand.
FORBIDDEN = {
    "type": "FeatureCollection",
    "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32632"}},
    "features": [
        {
            "type": "Feature",
            "properties": {},
            "geometry": {
                "type": "Polygon",
                "coordinates": [
                    [[400000, 5169200], [400300, 5169200], [400300, 5170000], [400000, 5170000], [400000, 5169200]]
                ],
            },
        }
    ],
}


def command_line(name, *arguments):
    """Runs build/<name>; returns (exit status, its Error: lines)."""
    done = subprocess.run([os.path.join(BUILD, name), *arguments], capture_output=True, text=True)
    return done.returncode, [line for line in done.stderr.splitlines() if line.startswith("Error:")]


def qgis_process(algorithm, as_json=True, env=None, **parameters):
    """Runs the algorithm in qgis_process; returns (exit status, its output, its results or None).
    Without as_json, the output is qgis_process's text, where a Processing error reads "ERROR:\t<message>"."""
    arguments = [QGIS_PROCESS] + (["--json"] if as_json else []) + ["run", algorithm, "--"]
    arguments += [f"{k}={v}" for k, v in parameters.items()]
    done = subprocess.run(arguments, capture_output=True, text=True, env=env)
    results = None
    if done.returncode == 0 and as_json:
        results = json.loads(done.stdout)["results"]
    return done.returncode, done.stdout + done.stderr, results


def xy_lines(path):
    with open(path, encoding="utf-8") as file:
        return [tuple(int(v) for v in line.split(",")) for line in file.read().splitlines()[1:] if line]


def features(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)["features"]


def write_points(path, points, epsg):
    collection = {
        "type": "FeatureCollection",
        "crs": {"type": "name", "properties": {"name": f"urn:ogc:def:crs:EPSG::{epsg}"}},
        "features": [
            {"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": list(point)}}
            for point in points
        ],
    }
    with open(path, "w", encoding="utf-8") as file:
        json.dump(collection, file)


class ProviderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="trelk-qgis-")
        cls.dir = cls.scratch.name
        # A copy of the model: QGIS writes the statistics of a raster it reads beside it (.aux.xml).
        cls.dem = cls.path("hills_dem.tif")
        shutil.copyfile(EXAMPLE_DEM, cls.dem)
        cls.forbidden = cls.path("forbidden.geojson")
        with open(cls.forbidden, "w", encoding="utf-8") as file:
            json.dump(FORBIDDEN, file)
        # The command line's graph and candidates, and the provider's, from the same model.
        cls.cli_graph = cls.path("cli.csv")
        cls.cli_where = cls.path("cli_where.csv")
        status, errors = command_line(
            "trelk-graph", "--dem", cls.dem, "--step", "5", "--generators", "6", "--forbidden", cls.forbidden,
            "--output", cls.cli_graph, "--boundary-output", cls.cli_where, "--quiet",
        )  # fmt: skip
        assert status == 0, errors
        cls.graph = cls.path("site.csv")
        cls.candidates = cls.path("candidates.geojson")
        cls.graph_run = qgis_process(
            "trelk:graph", DEM=cls.dem, FORBIDDEN=cls.forbidden, STEP=5, GENERATORS=6, OUTPUT=cls.graph,
            CANDIDATES=cls.candidates,
        )  # fmt: skip

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def test_install_links_the_commands_and_qgis_process_lists_both_algorithms(self):
        listing = subprocess.run([QGIS_PROCESS, "list"], capture_output=True, text=True).stdout
        self.assertIn("trelk:graph", listing)
        self.assertIn("trelk:place", listing)
        data_home = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
        links = os.path.join(data_home, "QGIS", "QGIS3", "profiles", "default", "python", "plugins",
                             "trelk_processing", "bin")  # fmt: skip
        for name in ("trelk", "trelk-graph"):
            self.assertEqual(os.path.realpath(os.path.join(links, name)), os.path.realpath(os.path.join(BUILD, name)))

    def test_folder_setting_comes_before_the_links_and_a_missing_command_is_named(self):
        # A copy of the profile without the install's links, on a PATH without the commands.
        home = self.path("other_home")
        data_home = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
        shutil.copytree(os.path.join(data_home, "QGIS"), os.path.join(home, ".local", "share", "QGIS"), symlinks=True)
        profile = os.path.join(home, ".local", "share", "QGIS", "QGIS3", "profiles", "default")
        shutil.rmtree(os.path.join(profile, "python", "plugins", "trelk_processing", "bin"))
        env = dict(os.environ, HOME=home, PATH="/usr/bin:/bin")
        env.pop("XDG_DATA_HOME", None)
        outputs = {"OUTPUT": self.path("setting.geojson"), "REPORT": self.path("setting.html")}
        status, output, _ = qgis_process(
            "trelk:place", as_json=False, env=env, GRAPH=self.cli_graph, GENERATORS=6, TIME_LIMIT=5, **outputs
        )
        self.assertNotEqual(status, 0, output)
        self.assertIn("ERROR:\tThe command trelk was not found in ", output)
        with open(os.path.join(profile, "QGIS", "QGIS3.ini"), "a", encoding="utf-8") as file:
            file.write(f"\n[Processing]\nConfiguration\\TRELK_FOLDER={BUILD}\n")
        status, output, _ = qgis_process(
            "trelk:place", as_json=False, env=env, GRAPH=self.cli_graph, GENERATORS=6, TIME_LIMIT=5, **outputs
        )
        self.assertEqual(status, 0, output)
        self.assertIn(os.path.join(BUILD, "trelk") + " --generators 6", output)

    def test_graph_and_candidates_equal_the_command_line(self):
        status, output, results = self.graph_run
        self.assertEqual(status, 0, output)
        self.assertEqual(results["OUTPUT"], self.graph)
        # The coordinate system lies where GDAL's CSV reader looks: site.prj beside site.csv.
        self.assertEqual(results["PRJ"], self.path("site.prj"))
        for made, expected in ((self.graph, self.cli_graph), (self.path("site.prj"), self.path("cli.prj"))):
            with open(made, "rb") as a, open(expected, "rb") as b:
                self.assertEqual(a.read(), b.read(), made)
        candidates = features(self.candidates)
        expected = xy_lines(self.cli_where)
        self.assertGreater(len(expected), 100)
        self.assertEqual(
            [tuple(f["geometry"]["coordinates"]) for f in candidates], [(float(x), float(y)) for x, y in expected]
        )
        self.assertEqual([(f["properties"]["x"], f["properties"]["y"]) for f in candidates], expected)
        # None stands in the forbidden west strip.
        self.assertFalse([p for p in expected if p[0] < 400300 and p[1] > 5169200])

    def test_sensors_equal_the_command_lines_geojson(self):
        self.assertEqual(self.graph_run[0], 0, self.graph_run[1])
        kept = (400505, 5169445)  # a candidate, given to QGIS in longitude and latitude
        kept_wgs84 = self.path("kept.geojson")
        write_points(kept_wgs84, [to_wgs84(*kept)], 4326)
        cases = [
            ("candidates", {"CANDIDATES": self.candidates}, ["--boundary", self.cli_where]),
            ("candidates and a kept sensor", {"CANDIDATES": self.candidates, "KEEP": kept_wgs84},
             ["--boundary", self.cli_where, "--keep", self.write_csv("kept.csv", [kept])]),
            ("every point", {}, []),
        ]  # fmt: skip
        for name, layers, options in cases:
            with self.subTest(name):
                out = self.path(name.replace(" ", "_"))
                os.makedirs(out)
                cli_json = os.path.join(out, "cli.json")
                cli_geojson = os.path.join(out, "cli.geojson")
                status, errors = command_line(
                    "trelk", "--generators", "6", "--graph", self.cli_graph, *options, "--optimise=20",
                    "--geojson", cli_geojson, "--json", cli_json, "--output-dir", os.path.join(out, "cli"), "--quiet",
                )  # fmt: skip
                self.assertEqual(status, 0, errors)
                sensors = os.path.join(out, "sensors.geojson")
                report = os.path.join(out, "report.html")
                status, output, results = qgis_process(
                    "trelk:place", GRAPH=self.graph, GENERATORS=6, TIME_LIMIT=20, OUTPUT=sensors, REPORT=report,
                    **layers,
                )  # fmt: skip
                self.assertEqual(status, 0, output)
                expected = features(cli_geojson)
                made = features(sensors)
                self.assertEqual(len(made), 6)
                keys = ("id", "x", "y", "covered_points")
                self.assertEqual(
                    [[f["properties"][k] for k in keys] for f in made],
                    [[f["properties"][k] for k in keys] for f in expected],
                )
                # The layer is in the graph's system: each point at its map coordinates, which are the
                # command line's longitude and latitude.
                for f, e in zip(made, expected):
                    x, y = f["geometry"]["coordinates"]
                    self.assertEqual((x, y), (f["properties"]["x"], f["properties"]["y"]))
                    lon, lat = to_wgs84(x, y)
                    self.assertAlmostEqual(lon, e["geometry"]["coordinates"][0], places=6)
                    self.assertAlmostEqual(lat, e["geometry"]["coordinates"][1], places=6)
                with open(cli_json, encoding="utf-8") as file:
                    cli_report = json.load(file)
                self.assertEqual(results["MAXIMUM_OVERLAP"], cli_report["maximum_overlap"])
                self.assertEqual(results["MEAN_OVERLAP"], cli_report["mean_overlap"])
                self.assertEqual(results["LOWER_BOUND"], cli_report["optimisation"]["lower_bound"])
                self.assertEqual(results["PROVEN_OPTIMAL"], cli_report["optimisation"]["proven_optimal"])
                self.assertEqual(results["STOPPED_BY"], cli_report["optimisation"]["stopped_by"])
                self.assertEqual({f["properties"]["largest_overlap"] for f in made}, {cli_report["maximum_overlap"]})
                with open(report, encoding="utf-8") as file:
                    page = file.read()
                self.assertIn(f"<td>{cli_report['maximum_overlap']:.6g}</td>", page)
                self.assertIn("Proven optimal</th><td>" + ("yes" if results["PROVEN_OPTIMAL"] else "no"), page)
                mean_bound = cli_report["optimisation"]["mean_lower_bound"]
                self.assertIn(f"mean at that largest overlap</th><td>{mean_bound:.6g}</td>", page)
                if "KEEP" in layers:
                    self.assertIn(kept, [(f["properties"]["x"], f["properties"]["y"]) for f in made])

    def test_bad_input_gives_the_command_lines_message(self):
        self.assertEqual(self.graph_run[0], 0, self.graph_run[1])
        off_graph = self.path("off_graph.geojson")
        write_points(off_graph, [(400001, 5169001)], 32632)
        graph_options = ["--dem", self.dem, "--step", "5", "--output", self.path("refused.csv")]
        place_options = ["--graph", self.graph, "--optimise=5", "--output-dir", self.path("refused"), "--quiet"]
        cases = [
            ("a count the model cannot hold", "trelk-graph", graph_options + ["--generators", "200"],
             "trelk:graph", {"DEM": self.dem, "STEP": 5, "GENERATORS": 200}),
            ("an inset that leaves no point", "trelk-graph",
             graph_options + ["--generators", "6", "--inset", "100000", "--boundary-output",
                              self.path("refused_where.csv")],
             "trelk:graph", {"DEM": self.dem, "STEP": 5, "GENERATORS": 6, "INSET": 100000}),
            ("a count the graph cannot hold", "trelk", place_options + ["--generators", "200"],
             "trelk:place", {"GRAPH": self.graph, "GENERATORS": 200}),
            ("a kept sensor off the graph", "trelk",
             place_options + ["--generators", "6", "--keep", self.write_csv("off_graph.csv", [(400001, 5169001)])],
             "trelk:place", {"GRAPH": self.graph, "GENERATORS": 6, "KEEP": off_graph}),
        ]  # fmt: skip
        for name, command, options, algorithm, parameters in cases:
            with self.subTest(name):
                cli_status, cli_errors = command_line(command, *options)
                self.assertEqual(cli_status, 2)
                self.assertEqual(len(cli_errors), 1, cli_errors)
                outputs = {"OUTPUT": self.path("refused.csv"), "CANDIDATES": self.path("refused.geojson")}
                if algorithm == "trelk:place":
                    outputs = {"OUTPUT": self.path("refused.geojson"), "REPORT": self.path("refused.html")}
                    outputs["TIME_LIMIT"] = 5
                status, output, _ = qgis_process(algorithm, as_json=False, **parameters, **outputs)
                self.assertNotEqual(status, 0, output)
                # Paths named differ: the command line's file, the provider's own for a layer it wrote out.
                quoted_file = re.compile(r'"[^"]*/[^"]*"')
                message = quoted_file.sub('"FILE"', cli_errors[0])
                self.assertIn("ERROR:\t" + message, quoted_file.sub('"FILE"', output))
                self.assertFalse(os.path.exists(self.path("refused.geojson")), output)

    def test_cancelled_run_keeps_the_optimisers_best(self):
        # A graph whose optimiser needs far longer than the cancel's 3 s to prove its answer (about 18 s).
        graph = self.path("cancel.csv")
        status, errors = command_line(
            "trelk-graph", "--dem", self.dem, "--step", "2", "--generators", "20", "--forbidden", self.forbidden,
            "--output", graph, "--boundary-output", self.path("cancel_where.csv"), "--quiet",
        )  # fmt: skip
        self.assertEqual(status, 0, errors)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cancel_place.py")
        # processing.run as scripts and the modeler run it; QGIS's algorithm dialog, which takes a cancelled
        # run as failed and loads none of its layers, so the provider loads the kept sensors itself.
        for mode, successful in (("run", True), ("dialog", False)):
            with self.subTest(mode):
                out = self.path(f"cancel_{mode}")
                os.makedirs(out)
                started = time.monotonic()
                done = subprocess.run(
                    [sys.executable, script, mode, graph, "20", "3", out], capture_output=True, text=True, timeout=120
                )
                elapsed = time.monotonic() - started
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                run = json.loads(done.stdout.splitlines()[-1])
                self.assertEqual(run["successful"], successful)
                results = run["results"]
                self.assertEqual(results["STOPPED_BY"], "interrupted")
                self.assertFalse(results["PROVEN_OPTIMAL"])
                self.assertGreaterEqual(results["MAXIMUM_OVERLAP"], results["LOWER_BOUND"])
                self.assertLess(elapsed, 15)
                self.assertEqual(run["layers"], [["Sensors (cancelled, best kept)", 20]])
                if mode == "run":
                    made = features(os.path.join(out, "sensors.geojson"))
                    self.assertEqual(len({(f["properties"]["x"], f["properties"]["y"]) for f in made}), 20)
                    self.assertEqual({f["properties"]["largest_overlap"] for f in made}, {results["MAXIMUM_OVERLAP"]})
                    with open(results["REPORT"], encoding="utf-8") as file:
                        page = file.read()
                else:
                    self.assertEqual([name for name, _ in run["viewer"]], ["Report"])
                    page = run["viewer"][0][1]
                self.assertIn("Cancelled: the optimiser stopped and kept its best placement so far.", page)
                self.assertIn("<th align='left'>Stopped by</th><td>interrupted</td>", page)

    @classmethod
    def write_csv(cls, name, points):
        path = cls.path(name)
        with open(path, "w", encoding="utf-8") as file:
            file.write("x,y\n" + "".join(f"{x},{y}\n" for x, y in points))
        return path


class CommandRelayTest(unittest.TestCase):
    """run_command with small shell scripts standing in for the commands: what reaches QGIS's feedback."""

    def run_script(self, script, cancel_after=None):
        feedback = QgsProcessingFeedback()
        progress = []
        feedback.progressChanged.connect(progress.append)
        if cancel_after is not None:
            timer = threading.Timer(cancel_after, feedback.cancel)
            timer.daemon = True
            timer.start()
        return run_command(["sh", "-c", script], feedback), progress

    def test_progress_warnings_and_errors(self):
        result, progress = self.run_script(
            "echo 'trelk: optimising: proving 42% 12.3 s' >&2; echo 'Warning: a warning' >&2;"
            "echo 'trelk-graph: least walking times 100% (318 of 318 points) 0.1 s' >&2; echo summary;"
            "echo 'Error: the graph \"g.csv\" is bad.' >&2; exit 2"
        )
        self.assertEqual(progress, [42.0, 100.0])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "summary\n")
        self.assertEqual(result.errors, ['Error: the graph "g.csv" is bad.'])
        with self.assertRaises(QgsProcessingException) as raised:
            raise_for_failure(result, "trelk")
        self.assertEqual(str(raised.exception), 'Error: the graph "g.csv" is bad.')

    def test_cancel_is_an_interrupt(self):
        # Kept best: the command stops on SIGINT and ends normally.
        result, _ = self.run_script("trap 'echo kept; exit 0' INT; while :; do sleep 0.05; done", cancel_after=0.5)
        self.assertTrue(result.interrupted)
        self.assertEqual((result.returncode, result.stdout), (0, "kept\n"))
        raise_for_failure(result, "trelk")
        # Elsewhere the run ends with 130, a cancelled run to QGIS.
        result, _ = self.run_script("trap 'exit 130' INT; while :; do sleep 0.05; done", cancel_after=0.5)
        with self.assertRaises(QgsProcessingException) as raised:
            raise_for_failure(result, "trelk")
        self.assertEqual(str(raised.exception), "trelk was cancelled")

    def test_cancel_reaches_a_command_when_qgis_ignores_interrupts(self):
        # Started in the background of a shell without job control, QGIS ignores SIGINT, and so would its
        # children: the command must get SIGINT's default back.
        child = "import signal; print(signal.getsignal(signal.SIGINT) is signal.SIG_IGN)"
        previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            result = run_command([sys.executable, "-c", child], QgsProcessingFeedback())
        finally:
            signal.signal(signal.SIGINT, previous)
        self.assertEqual((result.returncode, result.stdout), (0, "False\n"))


APPLICATION = None


def setUpModule():  # noqa: N802 - unittest's name
    global APPLICATION
    APPLICATION = QgsApplication([], False)
    APPLICATION.initQgis()


def to_wgs84(x, y):
    """A point of UTM zone 32N in longitude and latitude, by QGIS's own transform."""
    transform = QgsCoordinateTransform(
        QgsCoordinateReferenceSystem("EPSG:32632"), QgsCoordinateReferenceSystem("EPSG:4326"), QgsProject.instance()
    )
    point = transform.transform(QgsPointXY(x, y))
    return point.x(), point.y()


if __name__ == "__main__":
    unittest.main()
