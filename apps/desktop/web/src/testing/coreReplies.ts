// A stand-in for the core in screen tests: answers each command from a table that the
// test may change between steps. A value is the reply, an Error the failure, a function is
// called for the reply, and a command missing from the table fails as an unknown one does.
export function answerFrom(table: () => Record<string, unknown>) {
  return async (cmd: string) => {
    const reply = table()[cmd];
    if (reply instanceof Error) throw reply;
    if (reply === undefined) throw new Error(`unknown command ${cmd}`);
    return typeof reply === "function" ? reply() : reply;
  };
}
