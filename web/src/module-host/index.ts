export { createModuleClient, HostApiClient, ModuleClient } from "./module-client";
export { ModuleCallScope } from "./call-scope";
export { createSessionBridge, type SessionBridge } from "./session-bridge";
export { HOST_METHODS } from "./methods";
