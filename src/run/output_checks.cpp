#include "run/output_checks.h"

#include <unordered_map>

#include "io/output_file.h"
#include "io/path_identity.h"
#include "io/side_files.h"
#include "run/position_output.h"
#include "run/run_failure.h"

namespace {

// Equal for two identities exactly when sameFile holds for them.
std::string identityKey(const PathIdentity& identity) {
    if (!identity.exists) return "path " + identity.normalPath;
    return "file " + std::to_string(identity.device) + ":" + std::to_string(identity.inode);
}

}  // namespace

std::vector<NamedPath> inputSideFiles(const NamedPath& input) {
    std::vector<NamedPath> sides;
    for (std::string& side : existingSideFiles(input.path)) sides.push_back({input.what + "'s side file", side});
    return sides;
}

std::vector<NamedPath> runOutputs(const std::string& outputDirectory, const std::string& mapPath,
                                  const std::string& jsonPath, const std::string& geojsonPath,
                                  const std::string& positionsPath) {
    std::vector<NamedPath> outputs;
    for (const char* name : {"results.txt", "config.ldm", "config.qem"}) {
        outputs.push_back({"output file", outputPath(outputDirectory, name)});
    }
    if (!mapPath.empty()) outputs.push_back({"map", mapPath});
    if (!jsonPath.empty() && jsonPath != "-") outputs.push_back({"JSON report", jsonPath});
    if (!geojsonPath.empty()) outputs.push_back({"GeoJSON file", geojsonPath});
    if (!positionsPath.empty()) {
        for (const std::string& file : positionFileSet(positionsPath)) outputs.push_back({"positions file", file});
    }
    return outputs;
}

void checkOutputs(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
    const auto named = [](const NamedPath& file) { return "the " + file.what + " " + quotedPath(file.path); };
    for (const NamedPath& output : outputs) {
        const std::string problem = outputPathProblem(output.path);
        if (!problem.empty()) throw RunStop(ErrorKind::invalidInput, named(output) + " " + problem);
    }
    // An output replaces its directory entry, so a link there is not followed;
    // an input is the file read, reached through any links, and its own entry.
    // The outputs seen so far by identity, so that the check grows with
    // their number, not its square (a sweep has a few per count).
    // Every file a reader may open beside an input counts as an input too:
    // a coordinate system file, a raster's world file, a shapefile's table.
    std::vector<NamedPath> read;
    for (const NamedPath& input : inputs) {
        if (input.path.empty()) continue;
        read.push_back(input);
        for (NamedPath& side : inputSideFiles(input)) read.push_back(std::move(side));
    }
    std::unordered_map<std::string, std::size_t> written;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const NamedPath& output = outputs[k];
        const PathIdentity identity = entryIdentity(output.path);
        for (const NamedPath& input : read) {
            if (input.path.empty()) continue;
            if (sameFile(identity, fileIdentity(input.path)) || sameFile(identity, entryIdentity(input.path))) {
                throw RunStop(ErrorKind::invalidInput, named(output) + " and " + named(input) +
                                                           " are the same file; the run would overwrite it");
            }
        }
        const auto [earlier, added] = written.emplace(identityKey(identity), k);
        if (!added) {
            throw RunStop(ErrorKind::invalidInput, named(output) + " and " + named(outputs[earlier->second]) +
                                                       " are the same file; one would overwrite the other");
        }
    }
}

void lockOutputs(const std::string& outputDirectory, DirectoryLock& lock) {
    std::string reason;
    if (lockDirectory(outputDirectory, lock, reason) != LockResult::heldByAnother) return;
    throw RunStop(ErrorKind::invalidInput,
                  "another run is writing to the output directory " +
                      quotedPath(outputDirectory.empty() ? std::string(".") : outputDirectory) +
                      "; wait until it has finished or choose another directory");
}
