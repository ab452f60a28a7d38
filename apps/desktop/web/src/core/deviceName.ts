// The device name suggested to the user, from what the web view says about its platform.
export function defaultDeviceName(platform = navigator.platform ?? "", userAgent = navigator.userAgent ?? "", touch = "ontouchend" in document): string {
  if (platform.includes("iPhone") || userAgent.includes("iPhone")) return "My iPhone";
  if (platform.includes("iPad") || (platform.includes("Mac") && touch)) return "My iPad";
  if (userAgent.includes("Android")) return "My phone";
  if (platform.startsWith("Mac")) return "My Mac";
  if (platform.startsWith("Win")) return "My PC";
  return "My computer";
}
