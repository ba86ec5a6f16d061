"""Runs trelk:place in PyQGIS (headless) and cancels it after a delay, as a user would.

    python3 cancel_place.py MODE GRAPH COUNT SECONDS OUTDIR

qgis_process has no cancel, so the test of a cancelled run drives the algorithm here, in one of two ways
(MODE): "run", processing.run with a feedback cancelled from another thread, as a script or the modeler
runs it; "dialog", QGIS's own algorithm dialog, whose Cancel button is clicked while the algorithm runs in
its task. Prints one JSON line: whether QGIS took the run as successful, the algorithm's results, the
layers then in the project (name, feature count) and the entries of the results viewer (name, page). The plugin is
imported from the profile that qgis/install.sh filled.
"""

import json
import os
import sys
import threading
import time

from qgis.core import QgsApplication, QgsProcessingFeedback, QgsProject

mode, graph, count, delay, out = sys.argv[1:6]
application = QgsApplication([], True)
application.initQgis()
data_home = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
sys.path.insert(0, os.path.join(data_home, "QGIS", "QGIS3", "profiles", "default", "python", "plugins"))
sys.path.insert(0, "/usr/share/qgis/python/plugins")

import processing  # noqa: E402 - needs the application above
from processing.core.Processing import Processing  # noqa: E402
from processing.core.ProcessingResults import resultsList  # noqa: E402
from trelk_processing.provider import TrelkProvider  # noqa: E402

Processing.initialize()
provider = TrelkProvider()
if not QgsApplication.processingRegistry().addProvider(provider):
    sys.exit("the trelk provider could not be added")

parameters = {"GRAPH": graph, "GENERATORS": int(count), "TIME_LIMIT": 600}
if mode == "run":
    feedback = QgsProcessingFeedback()
    timer = threading.Timer(float(delay), feedback.cancel)
    timer.daemon = True
    timer.start()
    parameters.update(OUTPUT=os.path.join(out, "sensors.geojson"), REPORT=os.path.join(out, "report.html"))
    results = processing.run("trelk:place", parameters, feedback=feedback)
    successful = True
else:
    from processing.gui.AlgorithmDialog import AlgorithmDialog

    dialog = AlgorithmDialog(QgsApplication.processingRegistry().algorithmById("trelk:place").create())
    dialog.mainWidget().setParameters(parameters)  # the outputs as the dialog offers them: temporary
    finished = {}
    dialog.algorithmFinished.connect(lambda ok, results: finished.update(ok=ok, results=results))
    dialog.show()
    dialog.runAlgorithm()
    started = time.monotonic()
    clicked = False
    while "ok" not in finished and time.monotonic() - started < 100:
        application.processEvents()
        time.sleep(0.05)
        if not clicked and time.monotonic() - started > float(delay):
            dialog.cancelButton().click()
            clicked = True
    application.processEvents()  # the layer that the algorithm's thread asked for
    successful = finished.get("ok")
    results = finished.get("results") or {}

layers = [(layer.name(), layer.featureCount()) for layer in QgsProject.instance().mapLayers().values()]
viewer = []
for result in resultsList.getResults():  # the page itself: QGIS removes its temporary folder on exit
    with open(result.filename, encoding="utf-8") as file:
        viewer.append((result.name, file.read()))
plain = {k: v for k, v in results.items() if isinstance(v, (str, int, float, bool, type(None)))}
print(json.dumps({"successful": successful, "results": plain, "layers": layers, "viewer": viewer}))
