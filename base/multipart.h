// multipart/form-data bodies (RFC 7578) for uploads.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace dv {

struct FormPart {
  std::string name;
  std::string fileName;  // empty: a plain field, no filename parameter
  std::string contentType;
  std::string data;
};

struct MultipartBody {
  std::string body;
  std::string contentType;  // "multipart/form-data; boundary=..."
};

// The parts in their order, separated by a random boundary that occurs in none
// of them. Names and file names are written as browsers write them: quotes, CR
// and LF percent-encoded, so no text can end its header early.
Result<MultipartBody> multipartBody(const std::vector<FormPart>& parts);
// The same with a given boundary (for tests); fails when a part holds it.
Result<MultipartBody> multipartBodyWith(const std::vector<FormPart>& parts,
                                        const std::string& boundary);

}  // namespace dv
