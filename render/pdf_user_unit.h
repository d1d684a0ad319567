// UserUnit, which the PDF library does not apply: the size of one unit of a
// page's own space in points (1 unless the page says otherwise).
#pragma once

#include <string_view>

namespace dv {

// Read from the document's bytes: the value of /UserUnit when every page
// that names one names the same, else 1. Pages inside compressed object
// streams are not seen and keep 1.
double pdfUserUnit(std::string_view data);

}  // namespace dv
