import manifestText from "./module.json.in?raw";

// The panel names itself as its package's manifest does, so its registration
// and ready report always match the version it is signed as.
const manifest = JSON.parse(manifestText) as { module_id: string; version: string };

export const MODULE_ID = manifest.module_id;
export const MODULE_VERSION = manifest.version;
