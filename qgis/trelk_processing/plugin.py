"""The plugin's life cycle: registers the trelk provider with Processing (in QGIS and in qgis_process)."""

from qgis.core import QgsApplication

from .provider import TrelkProvider


class TrelkPlugin:
    def __init__(self, iface):
        self.iface = iface
        self.provider = None

    def initProcessing(self):  # noqa: N802 - called by QGIS and by qgis_process
        if self.provider is None:
            self.provider = TrelkProvider()
            QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):  # noqa: N802 - called by QGIS
        self.initProcessing()

    def unload(self):
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
