declare const __SERVER_ORIGIN__: string;
declare const __PAGE_BUILD__: string;
