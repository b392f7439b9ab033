#include "quillet/error/error.hpp"

#include "quillet/error/compose.hpp"

namespace quillet::error {

Error Error::io_failure(vorlane_model::error::AppError failure) {
  Error error;
  error.kind = Kind::Io;
  error.text = failure.code;
  error.io = std::move(failure);
  return error;
}

Error Error::malformed(std::string_view fixed_text) {
  Error error;
  error.text = fixed_text;
  return error;
}

Error Error::malformed_composed(std::string text) {
  Error error;
  error.text = std::move(text);
  error.composed = true;
  return error;
}

Error Error::truncated(std::string_view what, std::uint64_t needed, std::uint64_t available) {
  Error error;
  error.kind = Kind::Truncated;
  error.text = what;
  error.first = needed;
  error.second = available;
  return error;
}

Error Error::limit(std::string_view name, std::uint64_t requested, std::uint64_t allowed) {
  Error error;
  error.kind = Kind::LimitExceeded;
  error.text = name;
  error.first = requested;
  error.second = allowed;
  return error;
}

Error Error::allocation(std::string_view what, std::uint64_t bytes) {
  Error error;
  error.kind = Kind::AllocationFailed;
  error.text = what;
  error.first = bytes;
  return error;
}

Error Error::checksum(std::string_view what, std::uint32_t stored, std::uint32_t computed) {
  Error error;
  error.kind = Kind::ChecksumMismatch;
  error.text = what;
  error.first = stored;
  error.second = computed;
  return error;
}

Error Error::invalid_text(std::string_view what, std::string_view encoding_label) {
  Error error;
  error.kind = Kind::InvalidText;
  error.text = what;
  error.encoding = encoding_label;
  return error;
}

Error Error::unsupported(std::string_view feature) {
  Error error;
  error.kind = Kind::Unsupported;
  error.text = feature;
  return error;
}

std::string Error::describe() const {
  switch (kind) {
    case Kind::Io:
      return compose("I/O error: ", io ? io->text() : text);
    case Kind::Malformed:
      return compose("malformed MDict data: ", text);
    case Kind::Truncated:
      return compose("truncated ", text, ": needed ", first, " bytes, ", second, " available");
    case Kind::LimitExceeded:
      return compose("limit ", text, " exceeded: requested ", first, ", allowed ", second);
    case Kind::AllocationFailed:
      return compose("allocation of ", first, " bytes failed for ", text);
    case Kind::ChecksumMismatch:
      return compose("checksum mismatch in ", text, ": stored ", first, ", computed ", second);
    case Kind::InvalidText:
      return compose("invalid ", encoding, " text in ", text);
    case Kind::Unsupported:
      return compose("unsupported: ", text);
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.describe();
}

}  // namespace quillet::error
