"""Loads the sensors of a cancelled placement onto the map, where QGIS itself would not.

A run that the user cancels is a failed run to QGIS's algorithm dialog: it shows the HTML report but loads
no output layer, while trelk has kept the optimiser's best placement. The provider then adds trelk's own
GeoJSON of the sensors to the project. The loader lives in the main thread, where layers must be added; the
algorithm, which runs in a task's thread, asks for the layer through a signal (queued across threads).
"""

from qgis.core import QgsProject, QgsVectorLayer
from qgis.PyQt.QtCore import QObject, pyqtSignal


class KeptLayerLoader(QObject):
    load_requested = pyqtSignal(str, str)

    def __init__(self):
        super().__init__()
        self.load_requested.connect(self._load)

    def _load(self, path, name):
        layer = QgsVectorLayer(path, name, "ogr")
        if layer.isValid():
            QgsProject.instance().addMapLayer(layer)


_loader = None


def create_loader():
    """Called in the main thread when the provider loads."""
    global _loader
    if _loader is None:
        _loader = KeptLayerLoader()


def load_kept_sensors(path, name):
    if _loader is not None:
        _loader.load_requested.emit(path, name)
