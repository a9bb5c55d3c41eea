// Placeholder for the ManageMenu dashboard tab until the screen lands.
export function ManageMenu() {
  return <div />;
}
