#include "io/output_file.h"

std::string outputPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

bool reportIfNotOpen(const std::ofstream& file, const std::string& path, std::ostream& err) {
    if (file.is_open()) return true;
    err << "Error opening file " << path << std::endl;
    return false;
}

bool finishOutputFile(std::ofstream& file, const std::string& path, std::ostream& err) {
    file.flush();
    if (!file) {
        err << "Error writing file " << path << ": the data could not be written completely"
            << std::endl;
        file.close();
        return false;
    }
    file.close();
    if (file.fail()) {
        err << "Error closing file " << path << ": the data may be incomplete" << std::endl;
        return false;
    }
    return true;
}
