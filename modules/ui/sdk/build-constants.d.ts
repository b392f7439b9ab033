// Set by the build from the panel's module.json, so the registration and the
// ready report always name the version the package is signed as.
declare const __MODULE_ID__: string;
declare const __MODULE_VERSION__: string;
