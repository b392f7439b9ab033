// A panel that only mounts and reports ready: enough for the install-time
// probe and for the manager to show it.
__VORLANE_REGISTER_UI_MODULE__({
  sdkMajor: 1,
  moduleId: "ru.example.notes",
  version: "1.0.0",
  async mount({ element, client }) {
    element.textContent = "Заметки 1.0.0";
    await client.ready("ru.example.notes", "1.0.0", null);
    return { unmount() { element.textContent = ""; } };
  },
});
