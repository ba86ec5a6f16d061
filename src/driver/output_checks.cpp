/*
 * Names the files a run writes and looks for reasons not to start: an unfit output path, an output
 * that is also an input or another output, or a directory held by another run. runOutputs builds a
 * list in the form outputCheckProblem takes. The checks return the first problem as text without a
 * final full stop, or an empty string.
 */
#include "driver/output_checks.h"

#include "io/output_file.h"
#include "io/path_identity.h"
#include "run/run_failure.h"

std::vector<NamedPath> runOutputs(const std::string& outputDirectory, const std::string& mapPath,
                                  const std::string& jsonPath) {
    std::vector<NamedPath> outputs;
    for (const char* name : {"results.txt", "config.ldm", "config.qem"}) {
        outputs.push_back({"output file", outputPath(outputDirectory, name)});
    }
    if (!mapPath.empty()) outputs.push_back({"map", mapPath});
    // "-" sends the report to standard output, so there is no file to check.
    if (!jsonPath.empty() && jsonPath != "-") outputs.push_back({"JSON report", jsonPath});
    return outputs;
}

std::string outputCheckProblem(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
    const auto named = [](const NamedPath& file) { return "the " + file.what + " " + quotedPath(file.path); };
    for (const NamedPath& output : outputs) {
        const std::string problem = outputPathProblem(output.path);
        if (!problem.empty()) return named(output) + " " + problem;
    }
    // An output replaces its directory entry, so a link there is not followed;
    // an input is the file read, reached through any links, and its own entry.
    std::vector<PathIdentity> written;
    for (const NamedPath& output : outputs) {
        const PathIdentity identity = entryIdentity(output.path);
        for (const NamedPath& input : inputs) {
            // An empty path means that this input was not given.
            if (input.path.empty()) continue;
            if (sameFile(identity, fileIdentity(input.path)) || sameFile(identity, entryIdentity(input.path))) {
                return named(output) + " and " + named(input) + " are the same file; the run would overwrite it";
            }
        }
        // written[k] belongs to outputs[k], because identities are added in the order of the list.
        for (std::size_t k = 0; k < written.size(); ++k) {
            if (sameFile(identity, written[k])) {
                return named(output) + " and " + named(outputs[k]) +
                       " are the same file; one would overwrite the other";
            }
        }
        written.push_back(identity);
    }
    return "";
}

std::string lockOutputDirectory(const std::string& outputDirectory, DirectoryLock& lock) {
    std::string reason;
    // Only a lock held by another run stops this one; any other result, with its reason, is passed
    // over.
    if (lockDirectory(outputDirectory, lock, reason) != LockResult::heldByAnother) return "";
    return "another run is writing to the output directory " +
           quotedPath(outputDirectory.empty() ? std::string(".") : outputDirectory) +
           "; wait until it has finished or choose another directory";
}
