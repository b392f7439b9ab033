import { reactive } from "vue";
import type { PanelClient } from "../sdk/client";
import { encodingChoice } from "../sdk/encodings";
import { ExportWatch } from "../sdk/exports";
import { Host } from "../sdk/host";
import type { PanelDrag } from "../sdk/register";
import { Staging } from "../sdk/staging";
import type { EncodingChoice, ExportCapabilities } from "../sdk/types";

export type SourceKind = "dsl" | "mdx";

export { ENCODINGS } from "../sdk/encodings";

export interface ConverterUi {
  kind: SourceKind;
  encoding: string;
  name: string;
  folder: string;
  capabilities: ExportCapabilities | null;
  dragging: boolean;
  error: unknown;
}

// The converter: DSL sources become MDX/MDD through the export module, MDX
// sources become DSL, written by the program; nothing enters the library.
export class Converter {
  readonly host: Host;
  readonly staging: Staging;
  readonly exports: ExportWatch;
  readonly ui: ConverterUi;

  constructor(
    client: PanelClient,
    readonly readOnly: boolean,
  ) {
    this.host = new Host(client);
    this.ui = reactive<ConverterUi>({
      kind: "dsl",
      encoding: "auto",
      name: "",
      folder: "",
      capabilities: null,
      dragging: false,
      error: null,
    }) as ConverterUi;
    this.staging = new Staging(this.host, { moduleId: () => this.importerId(), encoding: () => this.encodingChoice });
    this.exports = new ExportWatch(this.host);
  }

  async start(): Promise<void> {
    try {
      const capabilities = await this.host.exportCapabilities();
      this.ui.capabilities = capabilities;
      this.ui.folder = capabilities.folder;
    } catch (failure) {
      this.ui.error = failure;
    }
    await this.exports.resume();
  }

  private importerId(): string | null {
    const capabilities = this.ui.capabilities;
    if (capabilities === null) return null;
    return this.ui.kind === "dsl" ? capabilities.dsl : capabilities.mdx;
  }

  // The conversion this source kind needs can run: an importer reads it and,
  // for DSL, an export module writes MDX.
  get available(): boolean {
    const capabilities = this.ui.capabilities;
    if (capabilities === null || this.importerId() === null) return false;
    return this.ui.kind === "mdx" ? capabilities.dsl_output : capabilities.mdict;
  }

  get encodingChoice(): EncodingChoice {
    return encodingChoice(this.ui.encoding);
  }

  // A source staged from the clipboard or a drop may be of the other kind;
  // switching to its kind keeps it, so it need not be copied again.
  setKind(kind: SourceKind): void {
    if (kind === this.ui.kind) return;
    this.ui.kind = kind;
    if (this.staging.state.staged?.format === kind) return;
    void this.staging.discard();
  }

  choose(): Promise<void> {
    if (this.readOnly) return Promise.resolve();
    return this.staging.choose(this.ui.kind === "dsl");
  }

  drag(drag: PanelDrag): void {
    if (this.readOnly) return;
    this.ui.dragging = drag.type === "enter";
    if (drag.type === "drop") void this.staging.drop(drag.paths ?? []);
  }

  checkClipboard(): void {
    if (this.readOnly || this.exports.running) return;
    void this.staging.checkClipboard();
  }

  async chooseFolder(): Promise<void> {
    try {
      const folder = await this.host.chooseExportFolder();
      if (folder !== null) this.ui.folder = folder;
    } catch (failure) {
      this.ui.error = failure;
    }
  }

  // The staged selection goes to the export; the host owns it from then on.
  async convert(): Promise<boolean> {
    const staged = this.staging.state.staged;
    if (this.readOnly || staged === null || staged.format === null) return false;
    const name = this.ui.name.trim();
    const started = await this.exports.start({
      source: staged.format,
      selection_id: staged.selection_id,
      encoding: this.encodingChoice,
      ...(name === "" ? {} : { name }),
    });
    if (started) this.staging.consumed();
    return started;
  }

  retry(): Promise<boolean> {
    const name = this.ui.name.trim();
    return this.exports.retry(name === "" ? null : name);
  }

  dispose(): void {
    this.staging.dispose();
    this.exports.dispose();
  }
}
