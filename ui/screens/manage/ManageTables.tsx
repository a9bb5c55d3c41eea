// Placeholder for the ManageTables dashboard tab until the screen lands.
export function ManageTables() {
  return <div />;
}
