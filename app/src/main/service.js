// The upload service that sign-in and registration always address. The build puts in the address
// that is also the built-in default of the server_url setting (one build setting for both).
export const SERVICE_URL = '@TOVALIN_DEFAULT_SERVICE_URL@';
