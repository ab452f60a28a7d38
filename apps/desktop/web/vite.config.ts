import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The built-in server origin; the build of the desktop program passes its own.
const serverOrigin = process.env.VOVA_SERVER_ORIGIN ?? "https://vozero.app";
// Development bridges listen on a loopback port chosen when each starts (1430 unless told
// otherwise); a local server runs on the loopback address too. Inside the shell its own
// policy narrows this to the run's server origin.
const loopbackOrigins = "http://127.0.0.1:*";

// The page's own policy, put into the built document only: the development server injects
// inline scripts that it would block.
const pagePolicy = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data:",
  `connect-src 'self' ${serverOrigin} ${loopbackOrigins}`,
].join("; ");

function pageContentPolicy(): Plugin {
  return {
    name: "vova-page-policy",
    apply: "build",
    transformIndexHtml(html) {
      return html.replace(
        '<meta name="viewport"',
        `<meta http-equiv="Content-Security-Policy" content="${pagePolicy}" />\n    <meta name="viewport"`,
      );
    },
  };
}

export default defineConfig({
  plugins: [react(), pageContentPolicy()],
  define: {
    __SERVER_ORIGIN__: JSON.stringify(serverOrigin),
    __PAGE_BUILD__: JSON.stringify(process.env.VOVA_PAGE_BUILD ?? "dev"),
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  // The call frame worker is started as a module worker from the page's own origin.
  worker: { format: "es" },
  build: {
    // The shell's engine is Chromium 102.
    target: "chrome102",
    modulePreload: false,
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/webCrypto.ts", "src/testing/freshModules.ts"],
    // A worker runs its files in turn on one document; see src/testing/freshModules.ts.
    isolate: false,
    // Screens that wait on several replies take seconds on a busy two-core machine.
    testTimeout: 30000,
  },
});
