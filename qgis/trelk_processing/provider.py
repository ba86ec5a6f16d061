"""The trelk Processing provider: its two algorithms and its one setting, the folder of the commands."""

from processing.core.ProcessingConfig import ProcessingConfig, Setting
from qgis.core import QgsProcessingProvider

from .commands import FOLDER_SETTING
from .graph_algorithm import GraphAlgorithm
from .kept_layer import create_loader
from .place_algorithm import PlaceAlgorithm


class TrelkProvider(QgsProcessingProvider):
    def id(self):
        return "trelk"

    def name(self):
        return "trelk"

    def longName(self):  # noqa: N802 - QGIS API
        return "trelk sensor placement"

    def load(self):
        ProcessingConfig.settingIcons[self.name()] = self.icon()
        ProcessingConfig.addSetting(
            Setting(
                self.name(),
                FOLDER_SETTING,
                "Folder holding the trelk and trelk-graph commands (empty: the plugin's links, then the PATH)",
                "",
                valuetype=Setting.FOLDER,
            )
        )
        ProcessingConfig.readSettings()
        create_loader()
        self.refreshAlgorithms()
        return True

    def unload(self):
        ProcessingConfig.removeSetting(FOLDER_SETTING)

    def loadAlgorithms(self):  # noqa: N802 - QGIS API
        self.addAlgorithm(GraphAlgorithm())
        self.addAlgorithm(PlaceAlgorithm())
