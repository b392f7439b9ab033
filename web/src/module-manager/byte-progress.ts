// Module downloads are counted in megabytes once they reach one, else in
// kilobytes, with at most one fraction digit in the page's language.
export function byteProgress(completed: number, total: number, locale: string): { completed: string; total: string; unit: string } {
  const mega = total >= 1_000_000;
  const divisor = mega ? 1_000_000 : 1_000;
  const format = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  return { completed: format.format(completed / divisor), total: format.format(total / divisor), unit: mega ? "МБ" : "КБ" };
}
