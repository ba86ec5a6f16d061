// Values picked out of a run's summary text, for tests that compare outputs.
#pragma once

#include <string>

// The line after `label`, searching from `from`; "<missing LABEL>" when absent.
std::string valueAfter(const std::string& text, const std::string& label, std::size_t from = 0);

// The location lines after "Recommended sensor locations:" (searching from
// `from`) as "001:(2, 0) 002:(9, 2) ...", the form the JSON digest prints.
std::string locationsAfter(const std::string& text, std::size_t from = 0);
