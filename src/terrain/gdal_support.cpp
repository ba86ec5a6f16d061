#include "terrain/gdal_support.h"

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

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
