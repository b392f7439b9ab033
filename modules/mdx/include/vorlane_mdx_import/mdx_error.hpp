#pragma once

#include <string_view>

#include "quillet/error/error.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_mdx_import {

// The import's error for a reader failure on the file named `file`:
//   Io                the file-system error the reader carries
//   Unsupported       mdx_unsupported "Этот формат MDict не поддерживается"
//   LimitExceeded,
//   AllocationFailed  mdx_too_large "Словарь MDict превышает пределы чтения"
//   anything else     mdx_malformed "Файл MDict повреждён"
// with details {"file": file, "reason": the reader's own description}.
[[nodiscard]] vorlane_model::error::AppError mdx_error(const quillet::Error& error,
                                                       std::string_view file);

// mdx_encrypted "Записи словаря зашифрованы; без ключа владельца их не
// прочитать", details {"file": file}: records sealed with a user key, which
// this importer cannot open.
[[nodiscard]] vorlane_model::error::AppError encrypted_records(std::string_view file);

}  // namespace vorlane_mdx_import
