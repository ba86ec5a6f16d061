#include "terrain/gdal_support.h"

#include <cpl_error.h>
#include <cpl_minixml.h>
#include <gdal.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "io/input_error.h"
#include "io/side_files.h"

void ensureGdalRegistered() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

QuietGdalErrors::QuietGdalErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
}

QuietGdalErrors::~QuietGdalErrors() { CPLPopErrorHandler(); }

std::string QuietGdalErrors::lastMessage() const {
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr ? std::string(message) : std::string();
}

std::string tidyGdalMessage(std::string message, const std::string& path, const std::string& fallback) {
    if (message.rfind(path + ": ", 0) == 0) message.erase(0, path.size() + 2);
    while (!message.empty() && (message.back() == '.' || message.back() == ' ' || message.back() == '\n')) {
        message.pop_back();
    }
    return message.empty() ? fallback : message;
}

std::unique_ptr<OGRSpatialReference> spatialReferenceFromText(const std::string& text) {
    auto reference = std::make_unique<OGRSpatialReference>();
    QuietGdalErrors quiet;
    // The limitations keep a definition from naming a file or a URL to read.
    if (text.empty() ||
        reference->SetFromUserInput(text.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS) !=
            OGRERR_NONE ||
        reference->IsEmpty()) {
        return nullptr;
    }
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

bool sameCoordinateSystem(const std::string& a, const std::string& b) {
    const std::unique_ptr<OGRSpatialReference> first = spatialReferenceFromText(a);
    const std::unique_ptr<OGRSpatialReference> second = spatialReferenceFromText(b);
    if (!first || !second) return false;
    const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return first->IsSame(second.get(), options) != 0;
}

std::unique_ptr<OGRSpatialReference> copiedSpatialReference(const OGRSpatialReference* source) {
    if (source == nullptr || source->IsEmpty()) return nullptr;
    auto reference = std::make_unique<OGRSpatialReference>(*source);
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

std::string wktOf(const OGRSpatialReference& reference) {
    QuietGdalErrors quiet;
    for (const char* format : {"FORMAT=WKT1", "FORMAT=WKT2_2019"}) {
        const char* const options[] = {format, nullptr};
        char* text = nullptr;
        const OGRErr status = reference.exportToWkt(&text, options);
        std::string wkt = text != nullptr ? text : "";
        CPLFree(text);
        if (status == OGRERR_NONE && !wkt.empty()) return wkt;
    }
    return {};
}

std::string describeCrs(const OGRSpatialReference& reference) {
    std::string text = reference.GetName() != nullptr ? reference.GetName() : "unnamed coordinate system";
    const char* authority = reference.GetAuthorityName(nullptr);
    const char* code = reference.GetAuthorityCode(nullptr);
    if (authority != nullptr && code != nullptr) text += std::string(" (") + authority + ":" + code + ")";
    return text;
}

std::unique_ptr<OGRCoordinateTransformation> transformation(const OGRSpatialReference& from,
                                                            const OGRSpatialReference& to) {
    QuietGdalErrors quiet;
    return std::unique_ptr<OGRCoordinateTransformation>(OGRCreateCoordinateTransformation(&from, &to));
}

namespace {

// Whether the entry at path, followed through links, is something GDAL may read.
bool readableKind(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return true;  // missing: GDAL says so
    return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
}

// The problem with the sources that the VRT at path names, or empty.
std::string vrtSourceProblem(const std::string& path, int depth) {
    // A VRT is a short XML text; anything else is left to its driver.
    std::ifstream file(path, std::ios::binary);
    char start[512] = {};
    file.read(start, sizeof start);
    const std::string head(start, static_cast<std::size_t>(file.gcount()));
    if (head.find("<VRTDataset") == std::string::npos) return "";
    if (depth > 8) return "the VRT " + printableText(path) + " nests other VRTs too deeply";
    CPLXMLNode* root = CPLParseXMLFile(path.c_str());
    if (root == nullptr) return "";  // GDAL's open gives the parse error
    std::vector<std::string> sources;
    std::vector<CPLXMLNode*> pending = {root};
    while (!pending.empty()) {
        CPLXMLNode* node = pending.back();
        pending.pop_back();
        for (CPLXMLNode* child = node; child != nullptr; child = child->psNext) {
            if (child->eType != CXT_Element) continue;
            if (std::strcmp(child->pszValue, "SourceFilename") == 0) {
                const char* name = CPLGetXMLValue(child, nullptr, "");
                const bool relative = std::strcmp(CPLGetXMLValue(child, "relativeToVRT", "0"), "1") == 0;
                std::string source = name;
                if (relative && !source.empty() && source[0] != '/') {
                    source = (std::filesystem::path(path).parent_path() / source).string();
                }
                sources.push_back(source);
            }
            if (child->psChild != nullptr) pending.push_back(child->psChild);
        }
    }
    CPLDestroyXMLNode(root);
    for (const std::string& source : sources) {
        if (source.rfind("/vsi", 0) == 0) continue;
        if (!readableKind(source)) {
            return "the source " + printableText(source) + " that it names is not a regular file (a pipe or a device)";
        }
        const std::string nested = vrtSourceProblem(source, depth + 1);
        if (!nested.empty()) return nested;
    }
    return "";
}

}  // namespace

std::string gdalInputProblem(const std::string& path) {
    if (path.rfind("/vsi", 0) == 0) return "";
    if (!readableKind(path)) return "it is not a regular file (a pipe or a device)";
    for (const std::string& side : existingSideFiles(path)) {
        if (!readableKind(side)) {
            return "the file " + printableText(side) + " beside it is not a regular file (a pipe or a device)";
        }
    }
    return vrtSourceProblem(path, 0);
}
