// Prints the gzip size of every file of the page build and their total, so
// the page's weight is checked against its 500 KB budget after each build.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { gzipSync } from "node:zlib";

const root = new URL("../dist/", import.meta.url).pathname;
const budget = 500 * 1024;

function files(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

let total;
try {
  const rows = files(root)
    .map((path) => ({ name: relative(root, path), bytes: gzipSync(readFileSync(path), { level: 9 }).length }))
    .sort((a, b) => b.bytes - a.bytes);
  for (const row of rows) console.log(`${(row.bytes / 1024).toFixed(2).padStart(9)} KB  ${row.name}`);
  total = rows.reduce((sum, row) => sum + row.bytes, 0);
} catch {
  console.error("no page build: run npm run build first");
  process.exit(1);
}
console.log(`${(total / 1024).toFixed(2).padStart(9)} KB  total (gzip), budget ${budget / 1024} KB`);
if (total > budget) process.exit(1);
