import { registerPanel } from "../sdk/register";
import { MODULE_ID, MODULE_VERSION } from "./identity";
import { mountReader } from "./mount";
import "../sdk/controls.css";
import "./reader.css";

registerPanel({ moduleId: MODULE_ID, version: MODULE_VERSION, mount: mountReader });
