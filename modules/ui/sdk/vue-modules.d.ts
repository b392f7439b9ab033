// Single-file components are checked by the build; plain TypeScript sees
// them as components of unknown props.
declare module "*.vue" {
  import type { DefineComponent } from "vue";
  const component: DefineComponent<object, object, unknown>;
  export default component;
}
