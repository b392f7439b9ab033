import { setInvoke } from "../../src/commands/client";

export type Answer = unknown | ((data: unknown) => unknown);

// A stand-in for the command channel: answers by command name (a value, a
// function of the request data, or a rejection thrown by that function) and
// records every call in order.
export function installFakeInvoke(answers: Record<string, Answer>) {
  const calls: Array<{ command: string; data: unknown }> = [];
  setInvoke(async (command, args) => {
    const data = (args.request as { data: unknown }).data;
    calls.push({ command, data });
    if (!(command in answers)) throw { code: "unknown", message: `no answer for ${command}` };
    const answer = answers[command];
    const value = typeof answer === "function" ? await (answer as (data: unknown) => unknown)(data) : answer;
    return { api_version: 1, data: value, t_service_ms: 0 };
  });
  return {
    calls,
    commands: () => calls.map((call) => call.command),
  };
}
