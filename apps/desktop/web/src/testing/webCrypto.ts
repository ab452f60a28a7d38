// Node 18, the Node of Debian 12, keeps Web Crypto at `node:crypto` and has no global
// `crypto.subtle`, which the browser and newer Node give the frame encryption; the tests
// get the same object the browser code expects.
import { webcrypto } from "node:crypto";

if (globalThis.crypto?.subtle === undefined) {
  Object.defineProperty(globalThis, "crypto", { value: webcrypto, configurable: true });
}
