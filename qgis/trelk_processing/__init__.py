"""The trelk Processing provider as a QGIS plugin: QGIS calls classFactory to load it."""


def classFactory(iface):  # noqa: N802 - the name QGIS calls
    from .plugin import TrelkPlugin

    return TrelkPlugin(iface)
