"""Makes the pictures of docs/qgis.md from the real QGIS, headless: the Processing toolbox with the trelk
algorithms, the trelk:place dialog, and the sensors placed on the example's terrain model on the map.

    QT_QPA_PLATFORM=offscreen /usr/bin/python3 qgis/screenshots.py OUTDIR

after qgis/install.sh; runs trelk:graph and trelk:place on examples/hills_dem.tif with a forbidden
area, writing their files into OUTDIR, and the pictures into docs/images/.
"""

import json
import os
import shutil
import sys

from qgis.core import (
    QgsApplication,
    QgsMapRendererParallelJob,
    QgsMapSettings,
    QgsPalLayerSettings,
    QgsProject,
    QgsRasterLayer,
    QgsTextFormat,
    QgsVectorLayer,
    QgsVectorLayerSimpleLabeling,
)
from qgis.PyQt.QtCore import QSize
from qgis.PyQt.QtGui import QColor

checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
images = os.path.join(checkout, "docs", "images")
out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)

application = QgsApplication([], True)
application.initQgis()
data_home = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
sys.path.insert(0, os.path.join(data_home, "QGIS", "QGIS3", "profiles", "default", "python", "plugins"))
sys.path.insert(0, "/usr/share/qgis/python/plugins")

import processing  # noqa: E402 - needs the application above
from processing.core.Processing import Processing  # noqa: E402
from qgis.gui import QgsProcessingToolboxTreeView  # noqa: E402
from trelk_processing.provider import TrelkProvider  # noqa: E402

Processing.initialize()
provider = TrelkProvider()
QgsApplication.processingRegistry().addProvider(provider)

# The toolbox, filtered to trelk, as in QGIS's Processing Toolbox panel.
toolbox = QgsProcessingToolboxTreeView(None, QgsApplication.processingRegistry())
toolbox.setFilterString("trelk")
toolbox.setHeaderHidden(True)
toolbox.expandAll()
toolbox.resize(360, 150)
toolbox.show()
application.processEvents()
toolbox.grab().save(os.path.join(images, "qgis_toolbox.png"))

# The west 300 m of the site, where no sensor may stand (as in the provider's tests).
WEST_STRIP = [[400000, 5169200], [400300, 5169200], [400300, 5170000], [400000, 5170000], [400000, 5169200]]
forbidden = os.path.join(out, "forbidden.geojson")
with open(forbidden, "w", encoding="utf-8") as file:
    json.dump(
        {
            "type": "FeatureCollection",
            "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32632"}},
            "features": [
                {
                    "type": "Feature",
                    "properties": {},
                    "geometry": {
                        "type": "Polygon",
                        "coordinates": [WEST_STRIP],
                    },
                }
            ],
        },
        file,
    )
# A copy of the model: QGIS keeps the statistics of a raster it draws in a .aux.xml file beside it.
dem = os.path.join(out, "hills_dem.tif")
shutil.copyfile(os.path.join(checkout, "examples", "hills_dem.tif"), dem)
graph = processing.run(
    "trelk:graph",
    {
        "DEM": dem,
        "FORBIDDEN": forbidden,
        "STEP": 5,
        "GENERATORS": 6,
        "OUTPUT": os.path.join(out, "site.csv"),
        "CANDIDATES": os.path.join(out, "candidates.gpkg"),
    },
)
place = processing.run(
    "trelk:place",
    {
        "GRAPH": graph["OUTPUT"],
        "GENERATORS": 6,
        "CANDIDATES": graph["CANDIDATES"],
        "TIME_LIMIT": 20,
        "OUTPUT": os.path.join(out, "sensors.gpkg"),
        "REPORT": os.path.join(out, "report.html"),
    },
)
print(json.dumps({k: v for k, v in place.items()}))

# The dialog of trelk:place, filled in as for the run above.
try:
    from processing.gui.AlgorithmDialog import AlgorithmDialog

    dialog = AlgorithmDialog(QgsApplication.processingRegistry().algorithmById("trelk:place").create())
    dialog.mainWidget().setParameters(
        {"GRAPH": graph["OUTPUT"], "GENERATORS": 6, "CANDIDATES": graph["CANDIDATES"], "TIME_LIMIT": 20}
    )
    dialog.resize(820, 620)
    dialog.show()
    application.processEvents()
    dialog.grab().save(os.path.join(images, "qgis_place_dialog.png"))
except Exception as error:  # the dialog needs parts of the desktop application that may be missing here
    print(f"no dialog picture: {error}", file=sys.stderr)


terrain = QgsRasterLayer(dem, "terrain")
area = QgsVectorLayer(forbidden, "forbidden")
area.renderer().symbol().setColor(QColor(200, 40, 40, 90))
candidates = QgsVectorLayer(graph["CANDIDATES"], "candidates")
candidates.renderer().symbol().setColor(QColor(60, 60, 60))
candidates.renderer().symbol().setSize(1.0)
sensors = QgsVectorLayer(place["OUTPUT"], "sensors")
sensors.renderer().symbol().setColor(QColor(20, 90, 220))
sensors.renderer().symbol().setSize(4.0)
labels = QgsPalLayerSettings()
labels.fieldName = "id"
text = QgsTextFormat()
text.setSize(10)
text.buffer().setEnabled(True)
labels.setFormat(text)
sensors.setLabeling(QgsVectorLayerSimpleLabeling(labels))
sensors.setLabelsEnabled(True)
for layer in (terrain, area, candidates, sensors):
    assert layer.isValid(), layer.name()
    QgsProject.instance().addMapLayer(layer)

settings = QgsMapSettings()
settings.setLayers([sensors, candidates, area, terrain])
settings.setDestinationCrs(terrain.crs())
settings.setExtent(terrain.extent().buffered(40))
settings.setOutputSize(QSize(700, 560))
settings.setBackgroundColor(QColor(255, 255, 255))
job = QgsMapRendererParallelJob(settings)
job.start()
job.waitForFinished()
job.renderedImage().save(os.path.join(images, "qgis_result.png"))
application.exitQgis()
