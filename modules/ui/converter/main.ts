import { registerPanel } from "../sdk/register";
import { MODULE_ID, MODULE_VERSION } from "./identity";
import { mountConverter } from "./mount";
import "../sdk/controls.css";
import "./converter.css";

registerPanel({ moduleId: MODULE_ID, version: MODULE_VERSION, mount: mountConverter });
