"""trelk:place: where to place N sensors on a graph (trelk --optimise), as a point layer in the graph's
coordinate system, with the run's report as HTML."""

import json
import os

from qgis.core import (
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingOutputBoolean,
    QgsProcessingOutputNumber,
    QgsProcessingOutputString,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterFile,
    QgsProcessingParameterFileDestination,
    QgsProcessingParameterNumber,
    QgsProcessingUtils,
)

from .commands import find_command, raise_for_failure, run_command
from .kept_layer import load_kept_sensors
from .layers import POINT, SENSOR_FIELDS, add_point, graph_crs, point_fields, read_sensors, write_points_csv
from .report import report_html


class PlaceAlgorithm(QgsProcessingAlgorithm):
    GRAPH = "GRAPH"
    GENERATORS = "GENERATORS"
    CANDIDATES = "CANDIDATES"
    KEEP = "KEEP"
    TIME_LIMIT = "TIME_LIMIT"
    OUTPUT = "OUTPUT"
    REPORT = "REPORT"
    MAXIMUM_OVERLAP = "MAXIMUM_OVERLAP"
    MEAN_OVERLAP = "MEAN_OVERLAP"
    LOWER_BOUND = "LOWER_BOUND"
    PROVEN_OPTIMAL = "PROVEN_OPTIMAL"
    STOPPED_BY = "STOPPED_BY"

    def name(self):
        return "place"

    def displayName(self):  # noqa: N802 - QGIS API
        return "Place sensors"

    def shortHelpString(self):  # noqa: N802 - QGIS API
        return (
            "Runs trelk with the optimiser: N sensors on the graph so that their coverage neighbourhoods "
            "overlap as little as possible, drawn from the candidate points when given (otherwise every point "
            "of the graph), holding the already-installed sensors. The sensor layer is in the graph's "
            "coordinate system, with each sensor's id, covered points and the placement's largest and mean "
            "overlap; the report gives the figures, the optimiser's bound, whether it is proven, and the "
            "warnings. Cancel stops the optimiser and keeps its best placement so far, as Ctrl-C does."
        )

    def createInstance(self):  # noqa: N802 - QGIS API
        return PlaceAlgorithm()

    def initAlgorithm(self, config=None):  # noqa: N802 - QGIS API
        self.addParameter(
            QgsProcessingParameterFile(
                self.GRAPH,
                "Graph file (from trelk:graph)",
                QgsProcessingParameterFile.File,
                fileFilter="Graph files (*.csv *.csv.gz *.csv.zst);;All files (*)",
            )
        )
        self.addParameter(
            QgsProcessingParameterNumber(self.GENERATORS, "Number of sensors", defaultValue=6, minValue=2)
        )
        self.addParameter(
            QgsProcessingParameterFeatureSource(
                self.CANDIDATES, "Candidate locations", [QgsProcessing.TypeVectorPoint], optional=True
            )
        )
        self.addParameter(
            QgsProcessingParameterFeatureSource(
                self.KEEP, "Sensors already installed (kept)", [QgsProcessing.TypeVectorPoint], optional=True
            )
        )
        self.addParameter(
            QgsProcessingParameterNumber(
                self.TIME_LIMIT,
                "Optimiser's time limit (seconds)",
                QgsProcessingParameterNumber.Double,
                defaultValue=60,
                minValue=0.001,
                maxValue=1e9,
            )
        )
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, "Sensors", QgsProcessing.TypeVectorPoint))
        self.addParameter(
            QgsProcessingParameterFileDestination(self.REPORT, "Report", "HTML files (*.html)", defaultValue=None)
        )
        self.addOutput(QgsProcessingOutputNumber(self.MAXIMUM_OVERLAP, "Largest pairwise overlap"))
        self.addOutput(QgsProcessingOutputNumber(self.MEAN_OVERLAP, "Mean pairwise overlap"))
        self.addOutput(QgsProcessingOutputNumber(self.LOWER_BOUND, "Lower bound on the largest overlap"))
        self.addOutput(QgsProcessingOutputBoolean(self.PROVEN_OPTIMAL, "Proven optimal"))
        self.addOutput(QgsProcessingOutputString(self.STOPPED_BY, "What stopped the optimiser"))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802 - QGIS API
        graph = self.parameterAsFile(parameters, self.GRAPH, context)
        crs = graph_crs(graph)
        work = QgsProcessingUtils.generateTempFilename("trelk_place")
        os.makedirs(work, exist_ok=True)
        geojson = os.path.join(work, "sensors.geojson")
        report_json = os.path.join(work, "report.json")
        arguments = [
            find_command("trelk"),
            "--generators",
            str(self.parameterAsInt(parameters, self.GENERATORS, context)),
            "--graph",
            graph,
        ]
        for name, option, what in ((self.CANDIDATES, "--boundary", "candidate"), (self.KEEP, "--keep", "kept")):
            source = self.parameterAsSource(parameters, name, context) if parameters.get(name) else None
            if source is not None:
                path = os.path.join(work, f"{option[2:]}.csv")
                write_points_csv(source, crs, path, context, feedback, what)
                arguments += [option, path]
        limit = self.parameterAsDouble(parameters, self.TIME_LIMIT, context)
        arguments += [
            f"--optimise={limit:g}",
            "--geojson",
            geojson,
            "--json",
            report_json,
            "--output-dir",
            os.path.join(work, "run"),
            "--quiet",
        ]
        result = run_command(arguments, feedback)
        raise_for_failure(result, "trelk")
        with open(report_json, encoding="utf-8") as file:
            report = json.load(file)
        for warning in report.get("warnings") or []:
            feedback.pushWarning(f"Warning: {warning}")
        optimisation = report.get("optimisation") or {}
        kept_by_cancel = result.interrupted and optimisation.get("stopped_by") == "interrupted"
        if kept_by_cancel:
            feedback.pushWarning("Cancelled: the optimiser stopped and kept its best placement so far")

        fields = point_fields(SENSOR_FIELDS)
        sink, sink_id = self.parameterAsSink(parameters, self.OUTPUT, context, fields, POINT, crs)
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        for identifier, x, y, covered in read_sensors(geojson):
            add_point(
                sink, fields, x, y, (identifier, x, y, covered, report["maximum_overlap"], report["mean_overlap"])
            )

        report_path = self.parameterAsFileOutput(parameters, self.REPORT, context)
        with open(report_path, "w", encoding="utf-8") as file:
            file.write(report_html(report, kept_by_cancel))
        if kept_by_cancel and feedback.isCanceled():
            # QGIS loads no output of a cancelled run: the sensors come onto the map from trelk's GeoJSON.
            load_kept_sensors(geojson, "Sensors (cancelled, best kept)")
        return {
            self.OUTPUT: sink_id,
            self.REPORT: report_path,
            self.MAXIMUM_OVERLAP: report["maximum_overlap"],
            self.MEAN_OVERLAP: report["mean_overlap"],
            self.LOWER_BOUND: optimisation.get("lower_bound"),
            self.PROVEN_OPTIMAL: bool(optimisation.get("proven_optimal")),
            self.STOPPED_BY: optimisation.get("stopped_by") or "",
        }
