"""trelk:graph: a terrain model made into a graph of walking times (trelk-graph), with the candidate
locations (the points where sensors may stand) as a point layer."""

import os

from qgis.core import (
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingOutputFile,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterFileDestination,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterLayer,
    QgsProcessingUtils,
)

from .commands import find_command, raise_for_failure, run_command
from .layers import CANDIDATE_FIELDS, POINT, add_point, graph_crs, graph_prj_path, point_fields, read_xy_csv


class GraphAlgorithm(QgsProcessingAlgorithm):
    DEM = "DEM"
    FORBIDDEN = "FORBIDDEN"
    ALLOWED = "ALLOWED"
    STEP = "STEP"
    GENERATORS = "GENERATORS"
    INSET = "INSET"
    OUTPUT = "OUTPUT"
    PRJ = "PRJ"
    CANDIDATES = "CANDIDATES"

    def name(self):
        return "graph"

    def displayName(self):  # noqa: N802 - QGIS API
        return "Graph from a terrain model"

    def shortHelpString(self):  # noqa: N802 - QGIS API
        return (
            "Runs trelk-graph: the least walking times between points on every Step-th cell of the terrain "
            "model (Tobler's hiking function, uphill slower than downhill), written as a graph file for "
            "trelk:place, with its coordinate system beside it (site.prj for site.csv). The graph keeps what the "
            "smallest sensor count to be placed needs (trelk-graph --generators). The candidate layer holds the points "
            "where sensors may stand: outside the forbidden polygons and inside the allowed ones."
        )

    def createInstance(self):  # noqa: N802 - QGIS API
        return GraphAlgorithm()

    def initAlgorithm(self, config=None):  # noqa: N802 - QGIS API
        self.addParameter(QgsProcessingParameterRasterLayer(self.DEM, "Terrain model (DEM)"))
        self.addParameter(
            QgsProcessingParameterFeatureSource(
                self.FORBIDDEN, "Forbidden areas", [QgsProcessing.TypeVectorPolygon], optional=True
            )
        )
        self.addParameter(
            QgsProcessingParameterFeatureSource(
                self.ALLOWED, "Allowed areas", [QgsProcessing.TypeVectorPolygon], optional=True
            )
        )
        self.addParameter(
            QgsProcessingParameterNumber(self.STEP, "Step (a point on every N-th cell)", defaultValue=1, minValue=1)
        )
        self.addParameter(
            QgsProcessingParameterNumber(
                self.GENERATORS, "Smallest sensor count to be placed", defaultValue=10, minValue=2
            )
        )
        self.addParameter(
            QgsProcessingParameterNumber(
                self.INSET,
                "Inset from the site's edge (metres)",
                QgsProcessingParameterNumber.Double,
                optional=True,
                minValue=0,
            )
        )
        self.addParameter(
            QgsProcessingParameterFileDestination(
                self.OUTPUT, "Graph file", "Graph files (*.csv *.csv.gz *.csv.zst)", defaultValue=None
            )
        )
        self.addParameter(
            QgsProcessingParameterFeatureSink(self.CANDIDATES, "Candidate locations", QgsProcessing.TypeVectorPoint)
        )
        self.addOutput(QgsProcessingOutputFile(self.PRJ, "Coordinate system of the graph (site.prj for site.csv)"))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802 - QGIS API
        dem = self.parameterAsRasterLayer(parameters, self.DEM, context)
        if dem is None:
            raise QgsProcessingException("The terrain model could not be read as a raster layer")
        graph = self.parameterAsFileOutput(parameters, self.OUTPUT, context)
        if not graph:
            raise QgsProcessingException("No graph file was given")
        work = QgsProcessingUtils.generateTempFilename("trelk_graph")
        os.makedirs(work, exist_ok=True)
        where = os.path.join(work, "candidates.csv")
        arguments = [
            find_command("trelk-graph"),
            "--dem",
            dem.source(),
            "--output",
            graph,
            "--step",
            str(self.parameterAsInt(parameters, self.STEP, context)),
            "--generators",
            str(self.parameterAsInt(parameters, self.GENERATORS, context)),
            "--boundary-output",
            where,
        ]
        for name, option in ((self.FORBIDDEN, "--forbidden"), (self.ALLOWED, "--allowed")):
            if parameters.get(name) is not None and self.parameterAsSource(parameters, name, context) is not None:
                path = self.parameterAsCompatibleSourceLayerPath(
                    parameters, name, context, ["geojson", "shp"], "geojson", feedback
                )
                arguments += [option, path]
        if parameters.get(self.INSET) is not None:
            arguments += ["--inset", _number(self.parameterAsDouble(parameters, self.INSET, context))]
        result = run_command(arguments, feedback)
        raise_for_failure(result, "trelk-graph")
        if result.interrupted:
            raise QgsProcessingException("trelk-graph was cancelled")
        for line in result.stdout.splitlines():
            feedback.pushInfo(line)

        crs = graph_crs(graph)
        sink, sink_id = self.parameterAsSink(
            parameters, self.CANDIDATES, context, point_fields(CANDIDATE_FIELDS), POINT, crs
        )
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.CANDIDATES))
        fields = point_fields(CANDIDATE_FIELDS)
        for x, y in read_xy_csv(where):
            add_point(sink, fields, x, y, (x, y))
        return {self.OUTPUT: graph, self.PRJ: graph_prj_path(graph), self.CANDIDATES: sink_id}


def _number(value):
    return str(int(value)) if float(value).is_integer() else repr(float(value))
