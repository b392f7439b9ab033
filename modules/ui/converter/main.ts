import { registerPanel } from "../sdk/register";
import { mountConverter } from "./mount";
import "./converter.css";

registerPanel({ moduleId: __MODULE_ID__, version: __MODULE_VERSION__, mount: mountConverter });
