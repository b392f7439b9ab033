import type { Locale } from "../i18n/locale";

type Translate = (key: string) => string;

// Decimal units and no unit above megabytes, so the figure matches what the
// clean-up reports in bytes without a binary conversion.
export function formatSizeLabel(bytes: number | null, loading: boolean, locale: Locale, t: Translate): string {
  if (loading) {
    return "…";
  }
  if (bytes === null) {
    return t("недоступен");
  }
  const megabytes = bytes >= 1_000_000;
  const format = new Intl.NumberFormat(locale === "en" ? "en-US" : "ru-RU", {
    maximumFractionDigits: megabytes ? 2 : 3,
  });
  const figure = format.format(megabytes ? bytes / 1_000_000 : bytes / 1_000);
  return `${figure} ${megabytes ? t("МБ") : t("КБ")}`;
}
