/*
 * Builds the path from HOME without checking that the folder exists.
 */
#include "backup/documents.h"
#include "base/env.h"
#include "base/utf.h"

namespace dv {

std::filesystem::path documentsFolder() { return pathFromUtf8(getEnv("HOME")) / "Documents"; }

}  // namespace dv
