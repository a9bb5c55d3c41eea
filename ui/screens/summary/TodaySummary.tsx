// Placeholder for the TodaySummary dashboard tab until the screen lands.
export function TodaySummary() {
  return <div />;
}
