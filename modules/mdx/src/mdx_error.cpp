/*
 * Turns reader errors into the application's own, with the file name and the reader's description
 * in the details. Encrypted records get a separate error, since they are no reader fault to map.
 */
#include "vorlane_mdx_import/mdx_error.hpp"

namespace vorlane_mdx_import {

using quillet::error::Kind;
using vorlane_model::error::AppError;

AppError mdx_error(const quillet::Error& error, std::string_view file) {
  // A system error passes through unchanged, without the file detail; an Io error that carries
  // none falls to the default case below.
  if (error.kind == Kind::Io && error.io) return *error.io;
  AppError mapped;
  switch (error.kind) {
    case Kind::Unsupported:
      mapped = AppError("mdx_unsupported", "Этот формат MDict не поддерживается");
      break;
    case Kind::LimitExceeded:
    case Kind::AllocationFailed:
      mapped = AppError("mdx_too_large", "Словарь MDict превышает пределы чтения");
      break;
    default:
      mapped = AppError("mdx_malformed", "Файл MDict повреждён");
  }
  mapped.details = {{"file", std::string(file)}, {"reason", error.describe()}};
  return mapped;
}

AppError encrypted_records(std::string_view file) {
  AppError error("mdx_encrypted",
                 "Записи словаря зашифрованы; без ключа владельца их не прочитать");
  error.details = {{"file", std::string(file)}};
  return error;
}

}  // namespace vorlane_mdx_import
