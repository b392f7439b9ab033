import { registerPanel } from "../sdk/register";
import { mountReader } from "./mount";
import "./reader.css";

registerPanel({ moduleId: __MODULE_ID__, version: __MODULE_VERSION__, mount: mountReader });
