import { reactive } from "vue";
import type { Host } from "../sdk/host";
import { newId } from "../sdk/ids";
import type { Diagnostic, DictionaryDetails, DictionaryItem, GroupItem } from "../sdk/types";

export interface LibraryState {
  dictionaries: DictionaryItem[];
  dictionariesNext: string | null;
  groups: GroupItem[];
  groupsNext: string | null;
  loaded: boolean;
  selected: string | null;
  details: DictionaryDetails | null;
  // The notes of the import that made the selected version, page by page.
  notes: Diagnostic[];
  notesNext: number | null;
  error: unknown;
}

// The library as the dictionaries and groups pages show it, and the
// changes a person makes there. Each change reloads the lists from the host,
// which stays the one owner of the data.
export class Library {
  readonly state: LibraryState;

  constructor(private readonly host: Host) {
    this.state = reactive<LibraryState>({
      dictionaries: [],
      dictionariesNext: null,
      groups: [],
      groupsNext: null,
      loaded: false,
      selected: null,
      details: null,
      notes: [],
      notesNext: null,
      error: null,
    }) as LibraryState;
  }

  async reload(): Promise<void> {
    try {
      const [dictionaries, groups] = await Promise.all([this.host.dictionaries(), this.host.groups()]);
      Object.assign(this.state, {
        dictionaries: dictionaries.items,
        dictionariesNext: dictionaries.next_cursor,
        groups: groups.items,
        groupsNext: groups.next_cursor,
        loaded: true,
        error: null,
      });
    } catch (failure) {
      this.state.error = failure;
    }
  }

  async moreDictionaries(): Promise<void> {
    if (this.state.dictionariesNext === null) return;
    const page = await this.host.dictionaries(this.state.dictionariesNext);
    this.state.dictionaries.push(...page.items);
    this.state.dictionariesNext = page.next_cursor;
  }

  async moreGroups(): Promise<void> {
    if (this.state.groupsNext === null) return;
    const page = await this.host.groups(this.state.groupsNext);
    this.state.groups.push(...page.items);
    this.state.groupsNext = page.next_cursor;
  }

  find(id: string): DictionaryItem | undefined {
    return this.state.dictionaries.find((item) => item.dictionary_id === id);
  }

  async select(id: string | null): Promise<void> {
    Object.assign(this.state, { selected: id, details: null, notes: [], notesNext: null });
    const item = id === null ? undefined : this.find(id);
    if (!item) return;
    try {
      const details = await this.host.details(item.dictionary_id, item.dictionary_version);
      if (this.state.selected === id) this.state.details = details;
    } catch (failure) {
      this.state.error = failure;
    }
  }

  async moreNotes(): Promise<void> {
    const summary = this.state.details?.diagnostics;
    if (!summary) return;
    const offset = this.state.notesNext ?? this.state.notes.length;
    try {
      const page = await this.host.diagnostics(summary.job_id, offset);
      this.state.notes.push(...page.items);
      this.state.notesNext = page.next_offset;
    } catch (failure) {
      this.state.error = failure;
    }
  }

  private async change(step: () => Promise<unknown>): Promise<boolean> {
    try {
      await step();
    } catch (failure) {
      this.state.error = failure;
      return false;
    }
    this.state.error = null;
    await this.reload();
    return true;
  }

  rename(id: string, title: string, description: string): Promise<boolean> {
    return this.change(async () => {
      await this.host.rename(id, title, description);
      if (this.state.selected === id) await this.select(id);
    });
  }

  favorite(id: string, enabled: boolean): Promise<boolean> {
    return this.change(() => this.host.favorite(id, enabled));
  }

  remove(id: string): Promise<boolean> {
    if (this.state.selected === id) this.state.selected = null;
    return this.change(() => this.host.removeDictionary(id));
  }

  saveGroup(group: { group_id: string | null; title: string; dictionary_ids: string[] }): Promise<boolean> {
    const record: GroupItem = {
      group_id: group.group_id ?? newId(),
      title: group.title.trim(),
      dictionary_ids: [...group.dictionary_ids],
    };
    return this.change(() => this.host.saveGroup(record));
  }

  removeGroup(id: string): Promise<boolean> {
    return this.change(() => this.host.removeGroup(id));
  }
}
