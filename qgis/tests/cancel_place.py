"""Runs trelk:place in PyQGIS (headless) and cancels it as QGIS's Cancel button does, after a delay.

    python3 cancel_place.py GRAPH COUNT SENSORS.geojson REPORT.html SECONDS

qgis_process has no cancel, so the test of a cancelled run drives the algorithm here, through
processing.run with a feedback that is cancelled from another thread while the optimiser runs. Prints the
algorithm's results as one JSON line. The plugin is imported from the profile qgis/install.sh filled.
"""

import json
import os
import sys
import threading

from qgis.core import QgsApplication, QgsProcessingFeedback

graph, count, sensors, report, delay = sys.argv[1:6]
application = QgsApplication([], False)
application.initQgis()
data_home = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
sys.path.insert(0, os.path.join(data_home, "QGIS", "QGIS3", "profiles", "default", "python", "plugins"))
sys.path.insert(0, "/usr/share/qgis/python/plugins")

import processing  # noqa: E402 - needs the application above
from processing.core.Processing import Processing  # noqa: E402
from trelk_processing.provider import TrelkProvider  # noqa: E402

Processing.initialize()
provider = TrelkProvider()
if not QgsApplication.processingRegistry().addProvider(provider):
    sys.exit("the trelk provider could not be added")

feedback = QgsProcessingFeedback()
timer = threading.Timer(float(delay), feedback.cancel)
timer.daemon = True
timer.start()
results = processing.run(
    "trelk:place",
    {"GRAPH": graph, "GENERATORS": int(count), "TIME_LIMIT": 600, "OUTPUT": sensors, "REPORT": report},
    feedback=feedback,
)
print(json.dumps({k: v for k, v in results.items() if isinstance(v, (str, int, float, bool, type(None)))}))
