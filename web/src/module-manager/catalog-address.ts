// Where the signed module catalog lives; a build without a catalog sets none,
// and then catalog checks are never sent.
export interface CatalogAddresses {
  url: string;
  signature_url: string;
}

// Set by the build from its module catalog host.
declare const __VORLANE_CATALOG_URL__: string | null;
const CATALOG_URL: string | null = __VORLANE_CATALOG_URL__;

export const BUILTIN_CATALOG: CatalogAddresses | null = CATALOG_URL
  ? { url: CATALOG_URL, signature_url: `${CATALOG_URL}.sig` }
  : null;
